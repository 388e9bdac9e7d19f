// The ja translation of the framework's messages.
#pragma once

namespace vantu::locales::ja {

// Adds the ja messages to the framework catalogue (once; later calls do nothing).
void Start();

}  // namespace vantu::locales::ja
