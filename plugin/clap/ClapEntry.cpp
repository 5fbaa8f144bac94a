// The module's entry point: the only symbol MORVIN.clap exports.
#include "plugin/clap/ClapPlugin.h"

#include <cstring>

namespace
{
    // Offers exactly one plug-in: the count is 1, index 0 gives the shared descriptor and any
    // other index null.
    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
            return index == 0 ? &morvin::clap::descriptor() : nullptr;
        },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t* {
            // Creation gives null for a missing host or id, a host whose CLAP version is
            // incompatible, or any id but the descriptor's.
            if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible (host->clap_version)
                || std::strcmp (pluginId, morvin::clap::descriptor().id) != 0)
                return nullptr;

            // Owned by the host from here on: clap_plugin.destroy() deletes it.
            return (new morvin::clap::ClapPlugin (host))->clapPlugin();
        },
    };
}

// init always succeeds and deinit does nothing.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void* {
        // Only the plug-in factory id yields the factory; any other id, or null, yields null.
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
    },
};
