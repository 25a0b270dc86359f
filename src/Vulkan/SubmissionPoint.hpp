#pragma once

#include <cstdint>

#include "Base/StaticVector.hpp"

namespace Ovl::Vulkan
{
	class Queue;

	/** @brief One completion point of GPU work: a queue and the value its timeline reaches when the work is done (0: nothing to wait for). */
	struct SubmissionPoint
	{
		const Queue * queue{nullptr};
		uint64_t value{0};
	};

	/** @brief At most one point per queue of the points at which the GPU still uses one resource. */
	using SubmissionPoints = Base::StaticVector< SubmissionPoint, 4 >;
}
