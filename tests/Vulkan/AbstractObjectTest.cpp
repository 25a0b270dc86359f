/*
 * Checks that the base class of the wrappers reports an error when an object marked as created is
 * destroyed without being marked as released, and stays silent otherwise.
 */
#include <gtest/gtest.h>

#include "Support/TraceCapture.hpp"
#include "Vulkan/AbstractObject.hpp"

using Ovl::Vulkan::AbstractObject;

namespace
{
	/** @brief A wrapper whose GPU object is imaginary. */
	class Wrapper final : public AbstractObject
	{
		public:

			void create () { this->setCreated(); }

			void release () { this->setDestroyed(); }
	};
}

TEST(AbstractObjectTest, CreatedObjectDyingUnreleasedIsReportedOnce)
{
	Ovl::Tests::TraceCapture capture;

	{
		Wrapper leaked;
		leaked.create();
	}

	{
		Wrapper released;
		released.create();
		released.release();
	}

	{
		Wrapper neverCreated;
	}

	EXPECT_EQ(capture.count(Ovl::Base::Severity::Error, AbstractObject::TracerTag, "A Vulkan object is not correctly destroyed !"), 1U);
	// With one entry in total, the released and the never created wrapper added none.
	EXPECT_EQ(capture.entries().size(), 1U);
}
