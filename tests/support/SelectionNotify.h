// The answer of a selection's owner to a request (ICCCM 2.2), for the test
// and benchmark clients that own a selection themselves: the requestor is
// told that its conversion is done, its result in `property`, or that it was
// refused (None). Xlib only; include it after gtest (Xlib's macros clash
// with gtest's templates).
#pragma once

#include <X11/Xlib.h>

namespace fqtest {

inline void SendSelectionNotify(Display* x, const XSelectionRequestEvent& request, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = property;
  XSendEvent(x, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(x);
}

}  // namespace fqtest
