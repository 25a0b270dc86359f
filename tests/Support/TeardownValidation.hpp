#pragma once

#include <functional>

namespace Ovl::Tests
{
	/**
	 * @brief Runs a teardown step that outlives the validation guard (an instance's termination: the guard's messenger
	 * must go first) and fails the running test for each error the engine's own messenger traced meanwhile on this
	 * thread, such as objects still alive when their device is destroyed. The test's thread.
	 */
	void failOnTeardownValidationErrors (const std::function< void () > & step);
}
