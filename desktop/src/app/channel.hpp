#pragma once
// The window's background threads report through the same queue as the
// conversation's: one type, so a drain reads every kind of worker alike.
#include "app/conversation/channel.hpp"

namespace orvek::desktop {

using conversation::make_channel;
using conversation::Received;
using conversation::Receiver;
using conversation::RecvState;
using conversation::Sender;

}  // namespace orvek::desktop
