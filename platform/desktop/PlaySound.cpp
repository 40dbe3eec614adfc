// play-sound: plays one sound through libcanberra and ends when it has
// played. DskPlaySound starts it for each sound, so that the sound library
// runs in a process of its own: without a sound device its ALSA driver was
// seen to damage the heap after some hundred plays, which in the caller's
// process would end the caller.
//
//   play-sound --event ID      the sound theme's event, e.g. phone-incoming-call
//   play-sound --file PATH     a sound file
//
// Exit status 0 when it played, 1 when it could not, 2 for wrong arguments.

#include <canberra.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Even a sound server that never answers does not keep it for longer.
constexpr unsigned LIMIT_S = 30;

void finished(ca_context*, uint32_t, int error, void* pipeFd) {
    const char result = error == CA_SUCCESS ? 0 : 1;
    [[maybe_unused]] const ssize_t n = write(*static_cast<int*>(pipeFd), &result, 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "--event") != 0 && std::strcmp(argv[1], "--file") != 0)) {
        return 2;
    }
    alarm(LIMIT_S);
    int done[2];
    ca_context* context = nullptr;
    ca_proplist* props = nullptr;
    if (pipe(done) != 0 || ca_context_create(&context) != CA_SUCCESS ||
        ca_proplist_create(&props) != CA_SUCCESS) {
        return 1;
    }
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "RingTrak", nullptr);
    const bool file = std::strcmp(argv[1], "--file") == 0;
    ca_proplist_sets(props, file ? CA_PROP_MEDIA_FILENAME : CA_PROP_EVENT_ID, argv[2]);
    ca_proplist_sets(props, CA_PROP_MEDIA_ROLE, "event");
    if (ca_context_play_full(context, 0, props, finished, &done[1]) != CA_SUCCESS) {
        return 1;
    }
    char result = 1;
    while (read(done[0], &result, 1) < 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : 1;
}
