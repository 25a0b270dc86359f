#include "Audio/AudioTesting.hpp"

namespace
{
	/* Before the first OpenAL call of the process: OpenAL Soft reads its configuration once. */
	[[maybe_unused]]
	const testing::Environment * const openALConfiguration = testing::AddGlobalTestEnvironment(new Ovl::Tests::AudioTesting::OpenALConfiguration);
}
