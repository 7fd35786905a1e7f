@0xde912f558dde6b99;

# Messages the "proto" engine module fills from an engine session.
# Ids, ordinals and field order are part of the wire contract with the
# module's clients: never renumber, reorder or add defaults.

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("sivo::relay");

struct Commit @0xf3b93ad8948efd49 {
  text @0 :Text;
}

struct Candidate @0xb85ca6b11dbcfacc {
  text @0 :Text;
  comment @1 :Text;
  label @2 :Text;
}

struct Context @0xd83f3a57c5ffa3b1 {
  struct Composition @0xa08073be77b5c422 {
    length @0 :Int32;
    cursorPos @1 :Int32;
    selStart @2 :Int32;
    selEnd @3 :Int32;
    preedit @4 :Text;
    commitTextPreview @5 :Text;
  }

  struct Menu @0xd1314a0558288a00 {
    pageSize @0 :Int32;
    pageNumber @1 :Int32;
    isLastPage @2 :Bool;
    highlightedCandidateIndex @3 :Int32;
    candidates @4 :List(Candidate);
    selectKeys @5 :Text;
    selectLabels @6 :List(Text);
  }

  composition @0 :Composition;
  menu @1 :Menu;
  input @2 :Text;
  caretPos @3 :Int32;
}

struct Status @0x9c21caf3324c97f8 {
  schemaId @0 :Text;
  schemaName @1 :Text;
  isDisabled @2 :Bool;
  isComposing @3 :Bool;
  isAsciiMode @4 :Bool;
  isFullShape @5 :Bool;
  isSimplified @6 :Bool;
  isTraditional @7 :Bool;
  isAsciiPunct @8 :Bool;
}
