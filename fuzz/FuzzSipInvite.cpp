// An INVITE as the network sends it, through libre's parser and the SIP
// line's reading of its caller, into the CONNECT_IND and caller's name
// indication the program reads: nothing may read past what came.
#include "drivers/common/Capi11Messages.h"
#include "drivers/sip/SipCaller.h"

#include <re.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mbuf* mb = mbuf_alloc(size + 1);
    if (!mb)
        return 0;
    mbuf_write_mem(mb, data, size);
    mb->pos = 0;
    sip_msg* msg = nullptr;
    if (sip_msg_decode(&msg, mb) == 0 && msg) {
        const bridge::sip::SipCaller caller = bridge::sip::callerOf(*msg, "2001");
        const std::vector<uint8_t> calling = bridge::sip::callingNumber(caller);
        bridge::capi11::CallIndication call{};
        call.plci = 1;
        call.serviceIndicator = bridge::capi11::SiTelephony;
        call.eaz = '1';
        call.calling = std::span<const uint8_t>(calling.data(), calling.size());
        const auto ring = bridge::capi11::connectInd(1, 1, call);
        const auto name = bridge::sip::callerNameInd(1, 2, 1, caller.displayName);
        static_cast<void>(bridge::sip::completedElsewhere(*msg));
        if (ring.size() < 15 || (ring[0] | ring[1] << 8) != int(ring.size()) ||
            (name[0] | name[1] << 8) != int(name.size()))
            __builtin_trap();
    }
    mem_deref(msg);
    mem_deref(mb);
    return 0;
}
