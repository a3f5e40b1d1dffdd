// Test-only: the ports of the loopback server tables. libzvxsetup_loopback.so reads them from the
// environment variable ZVX_LOOPBACK_PORTS when it is loaded, so that the test that starts it decides where
// each built-in server listens; libzvxsetup.so never compiles this. The value is a comma-separated list of
// SLOT=PORT pairs; a slot that is not listed (or whose port is not a number from 1 to 65535) gets port 0,
// where nothing can listen, so its requests are refused at once.
//
// Slots: "static.<region>.<i>" for the content hosts of a region (i from 0), "doh.<i>" for the resolvers,
// "country.<region>" for the country-code services ("cn" being the default one) and
// "sdk.<environment>.<region>.<i>" for the SDK server table.
#pragma once

#include <string>

inline constexpr char kLoopbackPortsVariable[] = "ZVX_LOOPBACK_PORTS";

// The port of SLOT in the SETTING text (null counts as empty); 0 when it has none.
int LoopbackPort(const char* setting, const std::string& slot);

// SCHEME "://127.0.0.1:" and the port the environment variable gives SLOT, then PATH.
std::string LoopbackUrl(const char* scheme, const std::string& slot, const char* path = "");
