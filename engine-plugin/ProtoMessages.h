#pragma once

// The module's three operations. They keep the engine's plain global names
// (with C++ linkage), which the module's clients resolve by their mangled
// form. Each writes only into the given builder and reports nothing: an
// unknown session leaves the message untouched.

// builder: sivo::relay::Commit::Builder*. Consumes the pending commit.
void rime_commit_proto(unsigned long sessionId, void* builder);
// builder: sivo::relay::Context::Builder*.
void rime_context_proto(unsigned long sessionId, void* builder);
// builder: sivo::relay::Status::Builder*.
void rime_status_proto(unsigned long sessionId, void* builder);
