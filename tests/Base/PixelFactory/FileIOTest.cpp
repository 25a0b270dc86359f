#include <gtest/gtest.h>
#include "Base/PixelFactory/FileIO.hpp"
