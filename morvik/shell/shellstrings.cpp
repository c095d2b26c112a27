// shellstrings - two small tables; the core's name tables hold the signal
// and pin names, these hold the sentences the windows show.
#include "morvik/shell/shellstrings.h"

#include <cstdio>

#include "morvik/core/signals.h"

namespace {

// One text under its id. Both pointers refer to string literals, so they stay valid for the whole
// run and nobody frees them.
struct Entry {
  unsigned id;
  const char* japanese;
  const char* neutral;  // nullptr: the table has no neutral text
};

// Searched from the top, so of two entries with the same id only the first would be found. Many
// texts are printf templates that the lookup returns unfilled; the caller must pass as many
// strings as there are %s. Most templates take one, but 24033, 24035 and 24049 take two, and 24037
// takes none.
constexpr Entry kStrings[] = {
    {23002, "エラーが発生しました", "error"},
    {23005,
     "ドライバーの読み込みに失敗したか、ハードウェアの初期化に失敗したため、動作を開始できませんでした。",
     "can not execute LPT driver."},
    {23006, "Morvik", "Morvik"},
    {23007, "位置をリセットしてもよろしいですか？", "position reset?"},
    {23008, "AUTO ZERO 機能を実行しますか？", "AUTO ZERO ?"},
    {23009, "終了してもよろしいですか？", "QUIT?"},
    {23013, "ドライバーのバージョンが異なります。", "ドライバーのバージョンが異なります。"},
    {23015, "ドライバの通信に失敗しました", nullptr},
    {23017, "ドライバが使用できません", nullptr},
    {23020, "設定情報をこのファイルに出力できませんでした。", "can not write the report to this file."},
    // The setup wizard's prompts: Japanese only.
    {24000, "%s信号の設定方法を選択して、[次へ]を押してください。", nullptr},
    {24001, "%s信号を OFF にして、[次へ]を押してください。", nullptr},
    {24002, "%s信号を ON にしてください。", nullptr},
    {24003, "%s信号の設定が終わりました。", nullptr},
    {24004, "%s信号のポートを設定して、[次へ]を押してください。", nullptr},
    {24005, "%sの Dir,Step ポートを設定して、[次へ]を押してください。", nullptr},
    {24006,
     "%sの周波数を設定してください。この値はテストに使用されますので、1秒間に数ミリ移動する速度を設定してください(最終的な値は後で設定します)。",
     nullptr},
    {24007, "%sを原点方向に移動します。準備ができたら[次へ]を押してください。", nullptr},
    {24008, "%sを原点方向に移動しています。[次へ]を押すと停止します。", nullptr},
    {24009, "%sが原点方向に移動しましたか？", nullptr},
    {24010, "%sを原点方向に移動します(Dir信号を反転します)。準備ができたら[次へ]を押してください。",
     nullptr},
    {24011, "%sを原点方向に移動しています(Dir信号を反転しています)。[次へ]を押すと停止します。",
     nullptr},
    {24012, "%sが原点方向に移動しましたか？", nullptr},
    {24013, "%sを原点と逆方向に移動します。準備ができたら[次へ]を押してください。", nullptr},
    {24014, "%sを原点と逆方向に移動しています。[次へ]を押すと停止します。", nullptr},
    {24015, "%sが原点と逆方向に移動しましたか？", nullptr},
    {24016, "%sの分解能を設定して、[次へ]を押してください。", nullptr},
    {24017, "%sを10mm移動します。準備ができたら[次へ]を押してください。", nullptr},
    {24018, "%sを10mm移動しています。", nullptr},
    {24019, "%sが10mm移動しましたか？", nullptr},
    {24020, "%sは何mm移動しましたか？", nullptr},
    {24021, "%sを原点まで移動します。準備ができたら[次へ]を押してください。", nullptr},
    {24022, "%sを原点まで移動しています。しばらくお待ちください。", nullptr},
    {24023, "%sを上限(リミット)まで移動します。準備ができたら[次へ]を押してください。", nullptr},
    {24024, "%sを上限(リミット)まで移動しています。しばらくお待ちください。", nullptr},
    {24025, "%sの可動範囲のチェックが完了しました。", nullptr},
    {24026, "%sの周波数設定をしてください。", nullptr},
    {24027, "%sの設定が完了しました。", nullptr},
    {24029, "%sの可動範囲の設定方法を選択して、[次へ]を押してください。", nullptr},
    {24030, "%sの上限下限センサが使用できないので、自動範囲チェックは行えません。[次へ]を押してください。",
     nullptr},
    {24031, "%sの可動範囲を入力して、[次へ]を押してください。", nullptr},
    {24032, "%sの現在の位置を選択して、[次へ]を押してください。", nullptr},
    {24033,
     "%sを上限(リミット)センサと下限(原点)センサ間に移動させてください。[次へ]を押すと、%sの位置を原点方向に移動します。",
     nullptr},
    {24034, "%sを原点方向に移動しています。[次へ]を押すと停止します。", nullptr},
    {24035,
     "%sを上限(リミット)センサと下限(原点)センサ間に移動させてください。[次へ]を押すと、%sの位置を原点と逆方向に移動します。",
     nullptr},
    {24036, "%sを原点と逆方向に移動しています。[次へ]を押すと停止します。", nullptr},
    {24037, "ドライバーの駆動周波数を調査します。[次へ]を押してください。", nullptr},
    {24038, "ドライバーの駆動周波数を調査しています", nullptr},
    {24039, "%s[kHz]を調査中です...", nullptr},
    {24040, "下記の割り込み周波数を使用します。周波数を変える場合は、数値を変更してください。", nullptr},
    {24041, "%sを原点に戻します。準備ができたら[次へ]を押してください。", nullptr},
    {24042, "%sを原点まで移動しています。しばらくお待ちください。", nullptr},
    {24043, "%s信号のポートを指定して、[次へ]を押してください。", nullptr},
    {24044, "PWM信号によるスピンドルの速度制御を行いますか？", nullptr},
    {24045, "スピンドルの最低回転数を入力してください。", nullptr},
    {24046, "スピンドルの最高回転数を入力してください。", nullptr},
    {24047, "%s[rpm]時のデューティーを入力してください。", nullptr},
    {24048, "%s[rpm]時のデューティーを入力してください。", nullptr},
    {24049, "%sがリミットで停止したため、10mm移動できませんでした。%sの現在の位置を選んで、リミットから離してください。",
     nullptr},
    {24050, "%sが移動した距離を、0mmより大きい値で入力してください。", nullptr},
    {24051, "この距離では%sの分解能を設定できません。移動した距離を確かめてください。", nullptr},
};

}  // namespace

// Scans the table on each call and asks for the language each time, so a change of language shows
// at the next lookup. The caller must check for null before building a std::string from the
// result.
const char* ShellStringText(unsigned id) {
  for (const Entry& e : kStrings) {
    if (e.id != id) continue;
    // Whatever is not LANG_NEUTRAL reads the Japanese column.
    const char* first = GetEngineLanguage() == LANG_NEUTRAL ? e.neutral : e.japanese;
    // A missing text falls back to the other column: id 23015 has no neutral text, so a neutral
    // engine still shows the Japanese sentence. The inner test keeps the same promise for an entry
    // without Japanese text.
    return first ? first : (e.japanese ? e.japanese : e.neutral);
  }
  return nullptr;
}

// Wraps ShellStringText for callers that need something to show in any case: an id such as 99999,
// which is not in the table, gives "String resource 99999 load error" instead of null.
std::string ShellResourceText(unsigned id) {
  if (const char* s = ShellStringText(id)) return s;
  // The fixed words take 27 characters and a 32-bit id at most 10 digits, so the message fits with
  // its terminator.
  char buf[64];
  std::snprintf(buf, sizeof buf, "String resource %u load error", id);
  return buf;
}
