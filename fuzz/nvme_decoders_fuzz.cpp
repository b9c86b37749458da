// Random NVMe answers through the decoders, the line builders and the verdict.
//
// The input is cut into an Identify Controller, an Identify Namespace, a health log, an error
// log and a self-test log, each of a length the input chooses and copied into a buffer of
// exactly that size, so that AddressSanitizer sees any read past what a controller delivered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device_model/NVMeData.h"
#include "monitor/NVMeState.h"
#include "report/NVMeLines.h"

namespace {

std::string Text(const std::string&, const std::string& key, const std::string&) { return key; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kd;
  FuzzedDataProvider in(data, size);
  auto part = [&](size_t most) {
    return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, most));
  };
  const std::vector<uint8_t> controller = part(4096), ns = part(4096), health = part(512),
                             errors = part(4096), tests = part(564);
  TNVMeData nvme;
  nvme.Valid = true;
  nvme.Controller = DecodeNVMeIdentifyController(controller);
  nvme.NamespaceValid = true;
  nvme.Namespace = DecodeNVMeIdentifyNamespace(ns);
  if (nvme.Namespace.BlockSize() != 0 &&
      (nvme.Namespace.BlockSize() < 512 || nvme.Namespace.BlockSize() > (1u << 30))) {
    std::abort();
  }
  nvme.Health = DecodeNVMeHealth(health);
  nvme.Health.Valid = true;
  nvme.ErrorLogValid = true;
  nvme.ErrorLogCount = CountNVMeErrorEntries(errors);
  if (nvme.ErrorLogCount > errors.size() / 64) std::abort();
  nvme.SelfTestLogValid = true;
  nvme.SelfTestLog = DecodeNVMeSelfTestLog(tests);
  if (nvme.SelfTestLog.Results.size() > 20) std::abort();
  for (const TNVMeHealthValue& v : NVMeHealthValues(nvme.Health)) {
    if (TUInt128::FromDecimal(v.Value.ToDecimal()) != v.Value) std::abort();
  }
  const TLanguageText lang = Text;
  GetNVMeIdentifyLines(nvme, lang);
  GetNVMeHealthLines(nvme, lang);
  GetNVMeSelfTestLines(nvme, lang);
  TNVMeJudgeInput judge;
  judge.Health = &nvme.Health;
  judge.WarningTemperatureK = nvme.Controller.WarningTemperature;
  const TDeviceState state = JudgeNVMe(judge);
  if (state > dsParameterChanged) std::abort();
  return 0;
}
