// Profile files (the engine's .cfg, the operator program's .ini) through the
// text decoders, the profile document, the INI class and the private-profile
// calls.
//
// Invariant: no crash or hang; a decoded file is valid UTF-8 and encodes back
// to the same text in its own encoding; writing one key and saving reads back
// equal to the document with that one line changed, in the same encoding.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "platform/framework/inifile.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = plat::decode_text_file(bytes);
  FUZZ_CHECK(plat::utf8_lossy(text) == text);
  const plat::TextEncoding encoding = plat::text_file_encoding(bytes);
  FUZZ_CHECK(plat::decode_text_file(plat::encode_text_file(text, encoding)) == text);

  const std::string path = fuzz::WriteScratch("engine.cfg", data, size);
  plat::ProfileDoc doc;
  FUZZ_CHECK(doc.load(path));
  FUZZ_CHECK(doc.text() == plat::join_crlf(plat::split_lines(text)));

  // Overwrite the first key of the first section, or add one.
  const auto sections = doc.sections();
  const std::string section = sections.empty() ? "MAIN" : sections.front();
  const auto keys = doc.keys(section);
  const std::string key = keys.empty() ? "DEBUG" : keys.front();
  const std::string value = "0000" + std::to_string(size);
  plat::ProfileDoc want = doc;
  want.set(section, key, value);
  FUZZ_CHECK(want.save(path));
  std::string saved;
  FUZZ_CHECK(plat::read_file(path, saved));
  FUZZ_CHECK(plat::text_file_encoding(saved) == encoding);
  plat::ProfileDoc back;
  FUZZ_CHECK(back.load(path));
  FUZZ_CHECK(back.text() == want.text());
  FUZZ_CHECK(back.get(section, key) == value);

  // The same file through the engine's and the operator program's readers.
  // (The C calls cannot name a section or key holding a NUL.)
  if (section.find('\0') == std::string::npos && key.find('\0') == std::string::npos) {
    char buf[64];
    GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf, path.c_str());
    FUZZ_CHECK(value == buf);
    FUZZ_CHECK(WritePrivateProfileString(section.c_str(), nullptr, nullptr, path.c_str()));
  }
  TIniFile ini(fuzz::WriteScratch("quorin.ini", data, size));
  for (const std::string& s : sections) {
    for (const std::string& k : ini.ReadSection(s)) {
      (void)ini.ReadInteger(s, k, 7);
      const double f = ini.ReadFloat(s, k, 0.5);
      FUZZ_CHECK(fuzz::Finite(f));
      (void)ini.ReadBool(s, k, true);
    }
  }
  return 0;
}
