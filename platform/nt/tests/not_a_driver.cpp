// not_a_driver - a shared object without DriverEntry, which a service start must refuse.
extern "C" int not_a_driver_entry(void) { return 0; }
