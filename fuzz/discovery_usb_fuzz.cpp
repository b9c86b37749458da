// USB descriptor bytes as a device or the kernel hands them over: the raw `descriptors` file,
// configuration walks, string descriptor 0 and string descriptors, registry values.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device_access/DiscoveryTypes.h"
#include "device_access/RegistryFormat.h"
#include "device_access/UsbDescriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  using namespace kd;

  ParseUSBDeviceDescriptor(bytes);
  for (uint8_t index = 0; index < 3; ++index) {
    if (const auto config = FindRawConfiguration(bytes, index)) {
      // The configuration lies within the input.
      if (config->data() < data || config->data() + config->size() > data + size) __builtin_trap();
      SmallestMaxPacketSize(*config);
    }
  }
  SmallestMaxPacketSize(bytes);
  ConfigurationTotalLength(bytes);
  ChooseLanguageId(bytes);

  // A decoded string encodes back into a descriptor that decodes to the same text, as long as
  // it fits (126 code units).
  const std::string text = DecodeStringDescriptor(bytes);
  const auto encoded = EncodeStringDescriptor(text);
  if (encoded.size() > 255 || encoded[0] != encoded.size()) __builtin_trap();
  if (encoded.size() < 254 && DecodeStringDescriptor(encoded) != text) __builtin_trap();

  if (size > 0) FormatRegistryValue(data[0] & 0x0F, bytes.subspan(1));
  DescriptorText(bytes, size > 4 ? GetLE32(bytes, 0) : 0);
  return 0;
}
