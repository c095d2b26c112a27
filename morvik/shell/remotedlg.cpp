// remotedlg - the jog keys live on the user-interface thread; a lock keeps
// a copy whole should another thread ever read them.
#include "morvik/shell/remotedlg.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_keys_mutex;
std::uint32_t g_keys[REMOTEDLG_KEY_COUNT] = {100, 102, 98, 104, 33, 34, 45, 46};

}  // namespace

void RemoteDlg_SetKeys(const std::uint32_t keys[REMOTEDLG_KEY_COUNT]) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  std::copy(keys, keys + REMOTEDLG_KEY_COUNT, g_keys);
}

void RemoteDlg_GetKeys(std::uint32_t keys[REMOTEDLG_KEY_COUNT]) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  std::copy(g_keys, g_keys + REMOTEDLG_KEY_COUNT, keys);
}
