#include <system_error>
#include <thread>

#include "platform/Platform.h"

namespace brassvane {

bool StartDetachedThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;  // the system has no thread to give
    }
}

}  // namespace brassvane
