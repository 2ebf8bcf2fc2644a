// How long apart two status queries of one signature start.
#pragma once

#include <chrono>

std::chrono::milliseconds poll_interval();
