#pragma once

// The hub and the model-description translators at a scripted loopback server for as long as it
// lives, so that a test building a real model library (whose newest-models watch starts on its
// own) never reaches outside the machine. Every request is answered with an empty list.

#include "library/hub_request.h"
#include "support/scripted_http_server.h"

namespace hv::test {

class LoopbackHub final
{
public:
    LoopbackHub()
    {
        server.setHandler([](const HttpRequest &) { return HttpReply::json("[]"); });
        HubRequest::resetForTests();
        HubRequest::connection().host = server.baseUrl();
        HubRequest::translators() = TranslatorHosts{server.baseUrl(), server.baseUrl()};
    }
    ~LoopbackHub() { HubRequest::resetForTests(); }
    LoopbackHub(const LoopbackHub &) = delete;
    LoopbackHub &operator=(const LoopbackHub &) = delete;

    ScriptedHttpServer server;
};

} // namespace hv::test
