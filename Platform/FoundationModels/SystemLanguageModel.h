#pragma once

// The language model of this computer: which model server to use, and whether it can be used
// now. The answer is kept, so that painting and any thread can read it without waiting; a
// stale answer is refreshed in the background.

#include "ModelEndpoint.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace FoundationModels {

struct ModelConfiguration {
    QString endpoint;             // as written in the settings; parsed by ModelEndpoint
    std::optional<QString> model; // the model to ask for; else the first the server lists
    friend bool operator==(const ModelConfiguration &, const ModelConfiguration &) = default;
};

struct Availability {
    enum class Kind {
        available,
        turnedOff,    // no server set
        notLocal,     // the address set is not one of this computer
        notChecked,   // a server is set but was not asked yet
        gettingReady, // the server is loading its model
        notRunning,   // nothing answers at the address
        noModel,      // the server answers but lists no model
    };
    Kind kind = Kind::notChecked;
    QString reason; // notRunning: why, in a few words ("connection refused")
    friend bool operator==(const Availability &, const Availability &) = default;
};

namespace SystemLanguageModel {

// The server to use from now on (any thread). Forgets the kept availability when it changes.
void configure(const ModelConfiguration &configuration);
// Whether configure() was called in this process.
[[nodiscard]] bool isConfigured();
// The configuration in use; the built-in default server before configure().
[[nodiscard]] ModelConfiguration configuration();
// The user defaults "eventFinderModelServer" (default "http://127.0.0.1:8080") and
// "eventFinderModel". Reads the defaults: main thread only.
[[nodiscard]] ModelConfiguration configurationFromDefaults();

// The kept answer, at once, from any thread. Until the first check it follows from the address
// alone (turnedOff, notLocal or notChecked). When the answer is older than 30 seconds, or was
// never checked, one check starts in the background.
[[nodiscard]] Availability availability();
// Asks the server now and keeps the answer. Blocks for a few seconds at most: worker threads
// only.
[[nodiscard]] Availability checkedAvailability();
// Waits until no background work of this layer (checks, warming) runs. For tests.
void waitForBackgroundWork();

// What the server at `endpoint` answers now, with the first model it lists; nothing is kept.
struct Probe {
    Availability availability;
    QString firstModel;
};
[[nodiscard]] Probe probe(const ModelEndpoint &endpoint, std::stop_token stop = {});

// The model to name in requests: the configured one, else the first the server listed at the
// last check, else the first it lists now (asked with a short deadline); nothing when none is
// known, which servers serving one model accept.
[[nodiscard]] std::optional<QString> modelName(const ModelConfiguration &configuration,
                                               std::stop_token stop = {});

// Runs `work` on this layer's background threads; it is given a token that is stopped when the
// process ends, so that no request keeps it from ending.
void runInBackground(std::function<void(std::stop_token)> work);

} // namespace SystemLanguageModel

} // namespace FoundationModels
