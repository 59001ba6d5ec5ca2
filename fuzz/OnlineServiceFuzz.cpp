// A page of the online sound service's JSON: read or refused with the service's error.
#include "Core/Search/Openverse.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray body = FuzzSupport::bytes(data, size);
    for (const std::optional<double> maxSeconds : {std::optional<double>(), std::optional<double>(10.0)}) {
        try {
            const SearchPage page = Openverse::parsePage(body, maxSeconds);
            for (const OnlineSound& sound : page.sounds) {
                if (maxSeconds && sound.duration > *maxSeconds)
                    FuzzSupport::fault("a result longer than the limit was kept");
            }
        } catch (const Openverse::SearchError&) {
        }
    }
    return 0;
}
