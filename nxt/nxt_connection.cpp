// What is told of a connection's record alone: whether its brick is lost,
// and handing its brick back.
#include "nxt/nxt_connection.h"

bool BrickLost(const NxtConnection* connection)
{
    return connection != nullptr && connection->unansweredCalls >= kUnansweredCallsForLostBrick;
}

void CloseNXT(NxtConnection* connection)
{
    nFANTOM100::iNXT::destroyNXT(connection->nxt);
}
