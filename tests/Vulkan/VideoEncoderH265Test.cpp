/*
 * Drives VideoEncoderH265 through its refusals and its session steps. The steps build on each
 * other: prepare() checks the size and resolves the entry points, queryCodecCapabilities() picks
 * the block sizes, createSession() makes the session and binds its memory, and
 * createSessionParameters() hands over the parameter sets and reads back the driver's bytes. A
 * script tells the driver double how to answer, and its observed counters show what the encoder
 * asked for. Since create() is refused on this device, the session tests call the steps one by
 * one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/TraceCapture.hpp"
#include "Support/VideoEncodeDispatchDouble.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

/* The H.265 encoder on lavapipe, which has no video-encode queue: the refusal of create(), and the session steps run
 * against a double of the driver's video entry points (the session memory is real device memory). Images and buffers
 * with video usage are never created here. */

using Ovl::Base::Severity;
using Ovl::Tests::VideoEncodeDispatchDouble;
using Ovl::Vulkan::VideoEncoderH265;

namespace
{
	// TraceCapture counts messages by severity, tag and exact text, so this has to match the
	// encoder's own tag.
	constexpr auto Tag{"VideoEncoderH265"};

	class VideoEncoderH265Test : public Ovl::Tests::VulkanDeviceFixture
	{
	};
}

TEST_F(VideoEncoderH265Test, ADeviceWithoutVideoEncodeIsRefusedFirst)
{
	// The test relies on a device without the feature; on one that has it, create() would go
	// further than the refusal checked here.
	ASSERT_FALSE(m_device->hardwareVideoEncodeReady());

	/* Even an invalid size gets the device's refusal: it comes first. */
	for ( const VideoEncoderH265::Settings settings : {VideoEncoderH265::Settings{1920, 1080, 30, 12000, 25000, 60, 0}, VideoEncoderH265::Settings{1919, 1080, 30, 12000, 25000, 60, 0}} )
	{
		Ovl::Tests::TraceCapture traces;
		VideoEncoderH265 encoder{m_device};

		EXPECT_FALSE(encoder.create(settings));
		EXPECT_EQ(traces.count(Severity::Error, Tag, "The device has no H.265 video-encode support !"), 1U);
		// For 1919x1080 this shows the order of the checks: the size would be refused too, but is
		// not reached.
		EXPECT_EQ(traces.count(Severity::Error, Tag, "Invalid frame dimensions (must be non-zero and even) !"), 0U);
		EXPECT_TRUE(encoder.encodedParameterSets().empty());
		EXPECT_EQ(encoder.session(), VK_NULL_HANDLE);
	}
}

// Both dimensions are tried with zero and with an odd value. Odd sizes cannot be expressed in the
// stream, because the conformance window counts in steps of two samples: 1081 rows coded as 1088
// would leave 7 to cut.
TEST_F(VideoEncoderH265Test, ZeroOrOddSizesAreRefusedBeforeAnythingIsCreated)
{
	// Declared before the encoders and therefore destroyed after them, so it is still there for
	// calls made while an encoder goes away.
	VideoEncodeDispatchDouble driver;

	for ( const auto & [width, height] : {std::pair{0U, 1080U}, std::pair{1921U, 1080U}, std::pair{1920U, 0U}, std::pair{1920U, 1081U}} )
	{
		Ovl::Tests::TraceCapture traces;
		VideoEncoderH265 encoder{m_device};
		encoder.setEntryPointResolver(VideoEncodeDispatchDouble::resolver());

		EXPECT_FALSE(encoder.prepare({width, height, 30, 12000, 25000, 60, 0})) << width << "x" << height;
		EXPECT_EQ(traces.count(Severity::Error, Tag, "Invalid frame dimensions (must be non-zero and even) !"), 1U) << width << "x" << height;
	}

	// The double lives across all four cases, so this zero covers them together.
	EXPECT_EQ(driver.observed.sessionsCreated, 0U);
}

/* The session steps against the double, one case per way they end: each failure's exact message, then destroy()
 * releases what was made. */
TEST_F(VideoEncoderH265Test, SessionStepsAgainstTheDriverDouble)
{
	using Script = VideoEncodeDispatchDouble::Script;

	// The memory requirements are read in pairs of calls, one for the count and one for the list.
	// An incomplete list starts the pair again: three of them make (3 + 1) * 2 = 8 calls. The
	// encoder gives up after 8 pairs, so nine incomplete lists end at 16 calls with VK_INCOMPLETE.
	// An error in the first call leaves the count at 1, and cases that fail before the memory step
	// have 0.
	struct Case
	{
		const char * name;
		std::function< void (Script &) > arrange;
		/* The failure's message; null for a session that is complete. */
		const char * failure;
		/* Calls of the memory-requirement query the encoder made. */
		uint32_t requirementCalls;
	};

	// Listed in the order the steps run. A missing capability query is reported as a failed query
	// and not as an unresolved entry point. A size query that succeeds with zero bytes fails like
	// one that returns an error, with the same message.
	const std::vector< Case > cases{
		{"complete", [] (Script &) { }, nullptr, 2},
		{"the list grows three times", [] (Script & script) { script.incompleteEnumerations = 3; }, nullptr, 8},
		{"the list grows nine times", [] (Script & script) { script.incompleteEnumerations = 9; }, "Unable to get the video session memory requirements : VK_INCOMPLETE !", 16},
		{"requirements fail", [] (Script & script) { script.requirementsResult = VK_ERROR_OUT_OF_HOST_MEMORY; },
			"Unable to get the video session memory requirements : VK_ERROR_OUT_OF_HOST_MEMORY !", 1},
		{"a missing entry point", [] (Script & script) { script.missing = {"vkCmdEncodeVideoKHR"}; }, "Unable to resolve the Vulkan Video entry points !", 0},
		{"no capability query", [] (Script & script) { script.missing = {"vkGetPhysicalDeviceVideoCapabilitiesKHR"}; }, "Unable to query the H.265 encode capabilities !", 0},
		{"the capability query fails", [] (Script & script) { script.capabilities = VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR; }, "Unable to query the H.265 encode capabilities !", 0},
		{"no CTB size", [] (Script & script) { script.ctbSizes = 0; }, "The device reports no usable H.265 CTB size (0x0) !", 0},
		{"no 4x4 transform", [] (Script & script) { script.transformBlockSizes = 0xC; }, "The device reports no usable H.265 transform block sizes (0xc) !", 0},
		{"the session is refused", [] (Script & script) { script.createSession = VK_ERROR_OUT_OF_DEVICE_MEMORY; }, "Unable to create the video session !", 0},
		{"no allowed memory type", [] (Script & script) { script.requirements = {{0, 4096, 0}}; }, "No suitable memory type for the video session !", 2},
		{"the binding fails", [] (Script & script) { script.bind = VK_ERROR_OUT_OF_DEVICE_MEMORY; }, "Unable to bind the video session memory !", 2},
		{"the parameters are refused", [] (Script & script) { script.createParameters = VK_ERROR_INITIALIZATION_FAILED; }, "Unable to create the video session parameters !", 2},
		{"the size query fails", [] (Script & script) { script.sizeParameters = VK_ERROR_OUT_OF_HOST_MEMORY; }, "Unable to size the encoded session parameters !", 2},
		{"the size is zero", [] (Script & script) { script.reportZeroSize = true; }, "Unable to size the encoded session parameters !", 2},
		{"the bytes cannot be read", [] (Script & script) { script.retrieveParameters = VK_ERROR_OUT_OF_HOST_MEMORY; }, "Unable to retrieve the encoded session parameters !", 2}
	};

	for ( const auto & testCase : cases )
	{
		SCOPED_TRACE(testCase.name);
		Ovl::Tests::TraceCapture traces;
		Script script;
		// The script has to be complete before the double is built from it.
		testCase.arrange(script);
		VideoEncodeDispatchDouble driver{script};

		{
			// The inner block ends the encoder's life before everythingReleased() is asked, so
			// whatever its destructor does is included.
			VideoEncoderH265 encoder{m_device};
			encoder.setEntryPointResolver(VideoEncodeDispatchDouble::resolver());

			// && stops at the first step that fails, so later steps do not run on a half-built
			// session and only one error is expected.
			const bool built = encoder.prepare({1920, 1080, 30, 12000, 25000, 60, 0}) && encoder.queryCodecCapabilities() && encoder.createSession() && encoder.createSessionParameters();

			EXPECT_EQ(built, testCase.failure == nullptr);
			EXPECT_EQ(driver.observed.requirementCalls, testCase.requirementCalls);

			if ( testCase.failure != nullptr )
			{
				EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.failure), 1U);
				// Holds for the last cases as well, where the parameters object exists but its
				// bytes could not be read: no partial bytes are kept.
				EXPECT_TRUE(encoder.encodedParameterSets().empty());
			}
			else
			{
				// Two memory bindings in the double's default requirements, each with an
				// allocation of its own.
				EXPECT_EQ(encoder.sessionMemoryCount(), 2U);
				EXPECT_EQ(driver.observed.boundMemories, 2U);
				// The bytes kept are the driver's, not ones the encoder wrote itself, since a
				// driver may override parts of the sets.
				EXPECT_EQ(encoder.encodedParameterSets(), driver.script.parameterBytes);
				EXPECT_NE(encoder.sessionParameters(), VK_NULL_HANDLE);
			}

			// Called after each outcome, so it has to cope with any mix of handles made and not
			// made.
			encoder.destroy();
			EXPECT_EQ(encoder.sessionMemoryCount(), 0U);
			EXPECT_EQ(encoder.session(), VK_NULL_HANDLE);
			EXPECT_TRUE(encoder.encodedParameterSets().empty());
		}

		EXPECT_TRUE(driver.everythingReleased());
		// 0 where a step before the session fails, 1 otherwise: a failure is not answered by
		// creating a second session.
		EXPECT_LE(driver.observed.sessionsCreated, 1U);
	}
}

/* What a complete session asked of the driver and what it traced. */
TEST_F(VideoEncoderH265Test, ACompleteSessionAsksForTheFinalStandardAndTracesItsChoices)
{
	Ovl::Tests::TraceCapture traces;
	VideoEncodeDispatchDouble driver;
	VideoEncoderH265 encoder{m_device};
	encoder.setEntryPointResolver(VideoEncodeDispatchDouble::resolver());

	// Each step is fatal for the test, since the next one works on what it has set up.
	ASSERT_TRUE(encoder.prepare({1920, 1080, 30, 12000, 25000, 60, 0}));
	ASSERT_TRUE(encoder.queryCodecCapabilities());
	ASSERT_TRUE(encoder.createSession());
	ASSERT_TRUE(encoder.createSessionParameters());

	EXPECT_EQ(driver.observed.codecOperation, VK_VIDEO_CODEC_OPERATION_ENCODE_H265_BIT_KHR);
	// CTB flags 0x6 offer 32 and 64, and 32 is preferred. With all transform sizes offered, the
	// largest transform is 32 as well, so both logarithms below are 5.
	EXPECT_EQ(traces.count(Severity::Info, Tag, "H.265 codec capabilities: CTB sizes 0x6, transform block sizes 0xf, std syntax flags 0x2 -> CTB 32, max TB 32, SAO on."), 1U);
	EXPECT_EQ(encoder.blockSizes(), (VideoEncoderH265::BlockSizes{5, 5}));
	EXPECT_TRUE(encoder.sampleAdaptiveOffset());

	EXPECT_EQ(driver.observed.maxCodedExtent.width, 1920U);
	// The session is created for the coded height, 1080 rounded up to a multiple of 16, and not
	// for the visible one.
	EXPECT_EQ(driver.observed.maxCodedExtent.height, 1088U);
	// Two slots suffice because a picture refers only to the one before it: one slot is written
	// while the other is read, and they swap for the next picture.
	EXPECT_EQ(driver.observed.maxDpbSlots, 2U);
	EXPECT_EQ(driver.observed.maxActiveReferencePictures, 1U);
	EXPECT_EQ(driver.observed.stdHeaderName, "VK_STD_vulkan_video_codec_h265_encode");
	// The session has to name the version of the codec header it was written for; 1.0.0 is the
	// final one.
	EXPECT_EQ(driver.observed.stdHeaderVersion, VK_MAKE_VIDEO_STD_VERSION(1, 0, 0));
	// Added up to 3: room for one VPS, one SPS and one PPS.
	EXPECT_EQ(driver.observed.maxStdVPSCount + driver.observed.maxStdSPSCount + driver.observed.maxStdPPSCount, 3U);

	// The 7 bytes and the override of the SPS come from the double's default script. The trace
	// tells a reader of the log that the stream may differ from the records checked below.
	EXPECT_EQ(traces.count(Severity::Info, Tag, "Driver-encoded VPS/SPS/PPS retrieved (7 bytes; driver overrides: VPS no, SPS yes, PPS no)."), 1U);

	/* The records handed to the driver are the encoder's own, for its chosen sizes. */
	const auto & sps = encoder.parameterSetRecords().sps;
	EXPECT_EQ(sps.pic_height_in_luma_samples, 1088U);
	EXPECT_EQ(sps.conf_win_bottom_offset, 4U);
	// log2 5 for the CTB of 32 minus 4 for the smallest coding block of 16 gives 1, so the chosen
	// sizes have reached the records.
	EXPECT_EQ(sps.log2_diff_max_min_luma_coding_block_size, 1U);
	EXPECT_EQ(sps.flags.sample_adaptive_offset_enabled_flag, 1U);
}
