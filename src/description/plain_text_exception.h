#pragma once

#include "common/plain_text_exception.h"
