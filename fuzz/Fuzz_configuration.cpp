// Feeds arbitrary bytes to the configuration loader: the signature check, the
// profile reader and both layouts. Most inputs are signed here first, so that the
// reader behind the signature check is reached too.

#include "package/Configuration.h"
#include "package/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    fernwick::Configuration unsignedConfiguration;
    unsignedConfiguration.LoadFromContents(input);

    std::string signedText;
    if (fernwick::SignConfigurationText(input, signedText)) {
        fernwick::Configuration configuration;
        if (!configuration.LoadFromContents(signedText)) {
            __builtin_trap(); // a freshly signed text must always load
        }
        const int index = configuration.GetProductIndex();
        if (index < 0 || index > 14 || configuration.GetFile().size() > 254 ||
            configuration.GetBootUpdateFile().size() > 254) {
            __builtin_trap();
        }
        (void)configuration.GetUsbProductId();
        (void)fernwick::ConfigPathToNative(configuration.GetFile(), "base");
    }

    fernwick::IniFile profile;
    profile.SetContents(input);
    (void)profile.HasSection(u"UpdateInformation");
    (void)profile.GetString(u"UpgradeInformation", u"File");
    return 0;
}
