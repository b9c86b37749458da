// The cost of one settings access. Every read loads and scans the whole file and every write
// rewrites it (temporary file, fsync, rename, folder fsync), so these are the numbers behind
// "no in-memory copy".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/KDIniFile.h"

namespace {

// A folder under the system's temporary folder that removes itself.
class TBenchDir {
 public:
  TBenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rodar-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    FPath = pattern + "/";
  }
  ~TBenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  std::string File(const std::string& name) const { return FPath + name; }

 private:
  std::string FPath;
};

// A settings file of about 30 keys: the program's own settings and a few more sections.
std::string SettingsText() {
  std::string text =
      "[SKIN SETTINGS]\nCURRENT SKIN=Office2007 Black (internal)\n"
      "[FIRST RUN SETTINGS]\nFIRST RUN=0\n"
      "[UPDATE TIME SETTINGS]\nTIME_VALUE=60\n"
      "[LANGUAGE SETTINGS]\nLANG_FILE_PATH=/opt/keldor/Language/English/English.lng\n"
      "[WARNING SETTINGS]\nBAD RODAR WARNING ENABLE=1\nTEMPERATURE WARNING ENABLE=1\n"
      "PARAMETER MONITORING WARNING ENABLE=1\n"
      "[MAIN FORM SETTINGS]\nLEFT POSITION=320\nTOP POSITION=180\n";
  for (int section = 0; section < 3; ++section) {
    text += "[EXTRA SECTION " + std::to_string(section) + "]\n";
    for (int key = 0; key < 7; ++key) {
      text +=
          "EXTRA KEY " + std::to_string(key) + "=value " + std::to_string(section * 7 + key) + "\n";
    }
  }
  return text;
}

// A device file with the main section and 30 attribute sections of five keys.
std::string DeviceText() {
  std::string text = "[MAIN]\nINIT=1\nSHOW_TEMPERATURE_ICON=0\nTEMPERATURE_ICON_COLOR=0\n";
  for (int id = 1; id <= 30; ++id) {
    const std::string number = std::to_string(id);
    text += '[';
    text += number;
    text += "]\nCHECKED=";
    text += (id == 5 || id == 10) ? "1" : "0";
    text += "\nVALUE=100\nTHRESHOLD=36\nWORST=98\nRAW=";
    text += number;
    text += "000\n";
  }
  return text;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void BM_SettingsReadString(benchmark::State& state) {
  TBenchDir dir;
  WriteText(dir.File("Keldor.ini"), SettingsText());
  kd::TKDIniFile ini(dir.File("Keldor.ini"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ini.ReadString("WARNING SETTINGS", "TEMPERATURE WARNING ENABLE", ""));
  }
}
BENCHMARK(BM_SettingsReadString);

// Each write changes the value, so each one really replaces the file.
void BM_SettingsWriteString(benchmark::State& state) {
  TBenchDir dir;
  WriteText(dir.File("Keldor.ini"), SettingsText());
  kd::TKDIniFile ini(dir.File("Keldor.ini"));
  int64_t n = 0;
  for (auto _ : state)
    ini.WriteString("SKIN SETTINGS", "CURRENT SKIN", (n++ & 1) ? "Classic" : "Dark");
}
BENCHMARK(BM_SettingsWriteString)->Unit(benchmark::kMicrosecond);

// Writing the value that is already there costs a read: nothing is rewritten.
void BM_SettingsWriteStringUnchanged(benchmark::State& state) {
  TBenchDir dir;
  WriteText(dir.File("Keldor.ini"), SettingsText());
  kd::TKDIniFile ini(dir.File("Keldor.ini"));
  for (auto _ : state)
    ini.WriteString("SKIN SETTINGS", "CURRENT SKIN", "Office2007 Black (internal)");
}
BENCHMARK(BM_SettingsWriteStringUnchanged);

// The health judgement reads one key per watched attribute per update.
void BM_DeviceFileReadInteger(benchmark::State& state) {
  TBenchDir dir;
  WriteText(dir.File("drive.dev"), DeviceText());
  kd::TKDIniFile ini(dir.File("drive.dev"));
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadInteger("30", "RAW", 0));
}
BENCHMARK(BM_DeviceFileReadInteger);

}  // namespace
