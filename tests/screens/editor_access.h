#pragma once

// Reaches into the code editor host for the pictures: its bridge to the page, and whether it
// shows the document it should.

#include "widgets/files/monaco_host.h"

namespace hv {

class MonacoBridge;

struct MonacoHostTest
{
    static MonacoBridge *bridge(MonacoHost &host) { return host._bridge; }
    static bool settled(const MonacoHost &host)
    {
        return host._ready && !host._syncing && host._shownPath == host._activePath;
    }
};

} // namespace hv
