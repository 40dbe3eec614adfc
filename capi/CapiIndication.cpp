/*
 * Sorts one message into a call to report, an indication to answer, or nothing to do, using
 * CapiMessage for each bounds-checked read. The kind starts as IGNORED and changes only when the
 * fields that its case needs could be read.
 */
#include "capi/CapiIndication.h"

CapiIndication::CapiIndication(const void* message, USHORT applId)
    : kind(IGNORED), number{}, numberWhole(TRUE), typeOctet(-1), eazOctet(0), hasPlci(FALSE),
      plci(0), hangUp(FALSE), info(0), response{} {
    CapiMessage m(message);
    if (!m.hasHeader()) {
        return;
    }
    USHORT command = m.commandWord();
    USHORT header[3] = {applId, static_cast<USHORT>(command | CAPI_RESPONSE_BIT),
                        m.messageNumber()};
    // Low byte first, from offset 2: CONNECT_IND 0x0202 becomes 0x0302, stored as 02 03. The
    // length word stays 0 unless buildResponse fills it.
    for (int i = 0; i < 3; ++i) {
        response[2 + 2 * i] = static_cast<BYTE>(header[i]);
        response[3 + 2 * i] = static_cast<BYTE>(header[i] >> 8);
    }
    if (command == CAPI_CONNECT_IND || command == CAPI_DISCONNECT_IND) {
        hasPlci = m.plci(plci);
        hangUp = command == CAPI_DISCONNECT_IND && hasPlci;
        if (hangUp && !m.disconnectInfo(info)) {
            info = 0;
        }
    }
    switch (command) {
    case CAPI_CONNECT_IND:
        if (m.eazOctet(eazOctet) && m.callingNumber(number, numberWhole)) {
            kind = INCOMING_CALL;
            if (BYTE octet; m.callingTypeOctet(octet)) {
                typeOctet = octet;
            }
        } else {
            // The EAZ may have been read before the number failed, so it is cleared again.
            eazOctet = 0;
        }
        break;
    case CAPI_DISCONNECT_IND:
    case CAPI_INFO_IND:
        if (CapiMessage::buildResponse(response, applId, m)) {
            kind = ANSWER;
        }
        break;
    default:
        break;
    }
}
