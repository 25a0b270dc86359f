/*
 * Runs the static planning functions of VideoEncoderH265 on plain values, with no device. Block
 * sizes chosen from the capability flags feed the parameter-set records, which the last test
 * serialises to a file for ffmpeg and ffprobe to read. A picture schedule passes through
 * planPicture(), whose plan fills the picture records, and then moves on through nextPicture(), or
 * through takeEncodedPicture() once the feedback is accepted. Refusals are checked by their exact
 * trace message, so changing a message in the encoder means changing it here too.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Support/ExternalTool.hpp"
#include "Support/H265ParameterSetWriter.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

/* The H.265 encoder's decisions as plain values: block sizes from the capability flags, the parameter sets (read back
 * by ffmpeg from the records as a driver would write them), rate control, the picture schedule, the bitstream size, the
 * memory type and the feedback check. */

using Ovl::Base::Severity;
using Ovl::Vulkan::VideoEncoderH265;

namespace
{
	// Has to equal the tag the encoder traces under, otherwise the captured messages are not
	// counted.
	constexpr auto Tag{"VideoEncoderH265"};

	using Settings = VideoEncoderH265::Settings;

	// Fixes the two bitrates, which the rate control test shows to be in kbit/s (average, then
	// maximum), so that a test names only the size, the frame rate and, if it matters, the IDR
	// period.
	Settings
	settingsOf (uint32_t width, uint32_t height, uint32_t frameRate, uint32_t idrPeriod = 60)
	{
		return {width, height, frameRate, 12000, 25000, idrPeriod, 0};
	}
}

// The cases pin the order of preference: 32 wins when offered (0x7 gives 32), otherwise 64 comes
// before 16 (0x5 gives 64). The largest transform block is the largest one offered that still fits
// the CTB, so CTB 16 with all transform flags gives 16, not 32. A device without the 4x4 transform
// is refused even if it has the larger ones (0xE), and an unknown CTB flag alone (0x8) counts as
// no size.
TEST(VideoEncoderH265PlanTest, BlockSizesFollowTheCapabilityFlags)
{
	struct Case
	{
		VkVideoEncodeH265CtbSizeFlagsKHR ctbSizes;
		VkVideoEncodeH265TransformBlockSizeFlagsKHR transformSizes;
		bool accepted;
		uint32_t codingTreeBlock;
		uint32_t maxTransformBlock;
		// Null for an accepted case; otherwise the exact error, with the offending flags in
		// hexadecimal.
		const char * refusal;
	};

	/* CTB flags: 16 = 0x1, 32 = 0x2, 64 = 0x4. Transform flags: 4 = 0x1, 8 = 0x2, 16 = 0x4, 32 = 0x8. */
	const std::array< Case, 8 > cases{{
		{0x1 | 0x4, 0xF, true, 64, 32, nullptr},
		{0x1, 0xF, true, 16, 16, nullptr},
		{0x1, 0x1 | 0x2, true, 16, 8, nullptr},
		{0x7, 0xF, true, 32, 32, nullptr},
		{0x2, 0x1, true, 32, 4, nullptr},
		{0x2, 0xE, false, 0, 0, "The device reports no usable H.265 transform block sizes (0xe) !"},
		{0x0, 0xF, false, 0, 0, "The device reports no usable H.265 CTB size (0x0) !"},
		{0x8, 0xF, false, 0, 0, "The device reports no usable H.265 CTB size (0x8) !"}
	}};

	for ( const auto & testCase : cases )
	{
		// A new capture for each case keeps the count of 1 below free of messages from earlier
		// cases.
		Ovl::Tests::TraceCapture traces;
		VideoEncoderH265::BlockSizes sizes{};
		const bool accepted = VideoEncoderH265::chooseBlockSizes(testCase.ctbSizes, testCase.transformSizes, sizes);
		const std::string label = "CTB flags " + std::to_string(testCase.ctbSizes) + ", TB flags " + std::to_string(testCase.transformSizes);

		ASSERT_EQ(accepted, testCase.accepted) << label;

		if ( accepted )
		{
			// The sizes are held as base-2 logarithms: 5 stands for 32 samples.
			EXPECT_EQ(1U << sizes.log2CodingTreeBlock, testCase.codingTreeBlock) << label;
			EXPECT_EQ(1U << sizes.log2MaxTransformBlock, testCase.maxTransformBlock) << label;
			// A transform block larger than the coding tree block would make the SPS invalid.
			EXPECT_LE(sizes.log2MaxTransformBlock, sizes.log2CodingTreeBlock) << label;
		}
		else
		{
			EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.refusal), 1U) << label;
		}
	}
}

// Width and height are rounded up to multiples of 16, the smallest coding block, and the
// conformance window cuts the padding off again. Its offsets count in units of two luma samples
// because of 4:2:0 chroma: 1080 is coded as 1088, and the 8 extra rows give a bottom offset of 4;
// 1366 is coded as 1376, and the 10 extra columns give a right offset of 5.
TEST(VideoEncoderH265PlanTest, ParameterSetsDescribeTheFrame)
{
	struct Case
	{
		uint32_t width;
		uint32_t height;
		uint32_t frameRate;
		uint32_t codedWidth;
		uint32_t codedHeight;
		// Whether a conformance window is expected: false only when both dimensions are already
		// multiples of 16, as with 1280x720.
		bool window;
		uint32_t rightOffset;
		uint32_t bottomOffset;
	};

	const std::array< Case, 4 > cases{{
		{1920, 1080, 30, 1920, 1088, true, 0, 4},
		{1280, 720, 60, 1280, 720, false, 0, 0},
		{1366, 768, 30, 1376, 768, true, 5, 0},
		{2, 2, 24, 16, 16, true, 7, 7}
	}};

	for ( const auto & testCase : cases )
	{
		VideoEncoderH265::ParameterSetRecords records;
		// {6, 5} is CTB 64 with transform blocks up to 32. The coded size does not follow the CTB:
		// 1088 is a multiple of 16 but not of 64.
		VideoEncoderH265::fillParameterSets(settingsOf(testCase.width, testCase.height, testCase.frameRate), {6, 5}, true, records);
		const auto & sps = records.sps;
		const std::string label = std::to_string(testCase.width) + "x" + std::to_string(testCase.height);

		EXPECT_EQ(sps.pic_width_in_luma_samples, testCase.codedWidth) << label;
		EXPECT_EQ(sps.pic_height_in_luma_samples, testCase.codedHeight) << label;
		EXPECT_EQ(sps.flags.conformance_window_flag != 0, testCase.window) << label;
		EXPECT_EQ(sps.conf_win_right_offset, testCase.rightOffset) << label;
		EXPECT_EQ(sps.conf_win_bottom_offset, testCase.bottomOffset) << label;
		// The padding lies on the right and at the bottom only, so the picture starts at the coded
		// origin.
		EXPECT_EQ(sps.conf_win_left_offset + sps.conf_win_top_offset, 0U) << label;
		EXPECT_EQ(records.vui.vui_time_scale, testCase.frameRate) << label;
		// With one unit per tick the time scale is the frame rate itself: 30 / 1 is 30 frames per
		// second.
		EXPECT_EQ(records.vui.vui_num_units_in_tick, 1U) << label;
	}

	/* The fields that do not depend on the size, for CTB 64 and TB 32 with SAO. */
	VideoEncoderH265::ParameterSetRecords records;
	VideoEncoderH265::fillParameterSets(settingsOf(1920, 1080, 30), {6, 5}, true, records);
	const auto & sps = records.sps;
	EXPECT_EQ(records.profileTierLevel.general_profile_idc, STD_VIDEO_H265_PROFILE_IDC_MAIN);
	EXPECT_EQ(records.profileTierLevel.general_level_idc, STD_VIDEO_H265_LEVEL_IDC_5_1);
	EXPECT_EQ(records.profileTierLevel.flags.general_tier_flag, 0U);
	// The field is one less than the number of pictures, so 1 means two: the picture being coded
	// and its single reference.
	EXPECT_EQ(records.decPicBufMgr.max_dec_pic_buffering_minus1[0], 1U);
	// Pictures are output in coding order, which fits a stream without B pictures.
	EXPECT_EQ(records.decPicBufMgr.max_num_reorder_pics[0], 0U);
	EXPECT_EQ(sps.chroma_format_idc, STD_VIDEO_H265_CHROMA_FORMAT_IDC_420);
	// Stored minus 3, so 1 means log2 4, a smallest coding block of 16. This is why the coded size
	// is a multiple of 16.
	EXPECT_EQ(sps.log2_min_luma_coding_block_size_minus3, 1U);
	// 6 - 4 = 2 steps from the coding block of 16 up to the CTB of 64.
	EXPECT_EQ(sps.log2_diff_max_min_luma_coding_block_size, 2U);
	// 5 - 2 = 3 steps from the 4x4 transform up to 32x32. The smallest is fixed at 4x4, which is
	// why chooseBlockSizes() insists on that flag.
	EXPECT_EQ(sps.log2_diff_max_min_luma_transform_block_size, 3U);
	// 6 - 2 = 4, the depth from a CTB of 64 down to a 4x4 transform, and the largest value allowed
	// for these sizes.
	EXPECT_EQ(sps.max_transform_hierarchy_depth_inter, 4U);
	EXPECT_EQ(sps.max_transform_hierarchy_depth_intra, 4U);
	// Stored minus 4, so the slice header carries 8 low bits of the order count, which repeat
	// after 256 pictures.
	EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 4U);
	EXPECT_EQ(sps.flags.sample_adaptive_offset_enabled_flag, 1U);
	// With no reference set in the SPS, each P picture has to bring its own, which
	// fillPictureRecords() supplies as shortTermSet.
	EXPECT_EQ(sps.num_short_term_ref_pic_sets, 0U);
	EXPECT_EQ((std::array< uint32_t, 4 >{records.vui.video_format, records.vui.colour_primaries, records.vui.transfer_characteristics, records.vui.matrix_coeffs}),
		(std::array< uint32_t, 4 >{5, 1, 1, 1}));
	EXPECT_EQ(records.vui.flags.video_full_range_flag, 0U);

	/* The sets point at their own records. */
	EXPECT_EQ(records.vps.pProfileTierLevel, &records.profileTierLevel);
	EXPECT_EQ(records.vps.pDecPicBufMgr, &records.decPicBufMgr);
	// These pointers lead into the same records object. A member-wise copy would still point at
	// its source, so the object has to stay in place and outlive the use of its sets.
	EXPECT_EQ(sps.pProfileTierLevel, &records.profileTierLevel);
	EXPECT_EQ(sps.pSequenceParameterSetVui, &records.vui);
}

// Bitrates go in as kbit/s and come out as bit/s: 16000 becomes 16,000,000. The IDR period of 90
// has to appear both as the GOP length and as the IDR period, since an IDR picture is what starts
// a new group here.
TEST(VideoEncoderH265PlanTest, RateControlIsVariableBitrateWithOneLayer)
{
	VideoEncoderH265::RateControlRecords records;
	VideoEncoderH265::fillRateControl({1920, 1080, 60, 16000, 24000, 90, 0}, records);

	EXPECT_EQ(records.info.rateControlMode, VK_VIDEO_ENCODE_RATE_CONTROL_MODE_VBR_BIT_KHR);
	EXPECT_EQ(records.info.layerCount, 1U);
	EXPECT_EQ(records.info.pLayers, &records.layer);
	// The H.265 part is reached only through this chain; without the link the driver would not see
	// the GOP settings.
	EXPECT_EQ(records.info.pNext, &records.codec);
	EXPECT_EQ(records.info.virtualBufferSizeInMs, 1000U);
	// The virtual buffer starts half full, 500 of 1000 ms.
	EXPECT_EQ(records.info.initialVirtualBufferSizeInMs, 500U);
	EXPECT_EQ(records.layer.averageBitrate, 16'000'000U);
	EXPECT_EQ(records.layer.maxBitrate, 24'000'000U);
	EXPECT_EQ(records.layer.frameRateNumerator, 60U);
	EXPECT_EQ(records.layer.frameRateDenominator, 1U);
	// Regular and flat describe what planPicture() does: a fixed period, with each P picture
	// referring to the one just before it. A change to the reference pattern has to change these
	// flags too.
	EXPECT_EQ(records.codec.flags, VK_VIDEO_ENCODE_H265_RATE_CONTROL_REGULAR_GOP_BIT_KHR | VK_VIDEO_ENCODE_H265_RATE_CONTROL_REFERENCE_PATTERN_FLAT_BIT_KHR);
	EXPECT_EQ(records.codec.gopFrameCount, 90U);
	EXPECT_EQ(records.codec.idrPeriod, 90U);
	EXPECT_EQ(records.codec.consecutiveBFrameCount, 0U);
	EXPECT_EQ(records.codec.subLayerCount, 1U);
}

/* 130 pictures of IDR period 60: IDR pictures at 0, 60 and 120, the order count restarting with each, the setup slot
 * alternating, every P picture referencing the other slot and the picture before it. */
TEST(VideoEncoderH265PlanTest, AnIdrPeriodOfSixtyOverOneHundredThirtyPictures)
{
	// A default schedule stands before the first picture, so its plan is an IDR picture with order
	// count 0 in slot 0.
	VideoEncoderH265::PictureSchedule schedule;
	std::vector< uint32_t > keyFrames;

	for ( uint32_t picture = 0; picture < 130; ++picture )
	{
		// Planning only reads the schedule; nextPicture() at the end of the loop is what moves it
		// on.
		const auto plan = VideoEncoderH265::planPicture(schedule);
		const auto expectedOrder = static_cast< int32_t >(picture % 60);

		EXPECT_EQ(schedule.encodedPictures, picture);
		EXPECT_EQ(plan.pictureOrderCount, expectedOrder) << picture;
		EXPECT_EQ(plan.setupSlot, picture % 2) << picture;

		if ( plan.keyFrame )
		{
			keyFrames.push_back(picture);
			EXPECT_EQ(plan.pictureType, STD_VIDEO_H265_PICTURE_TYPE_IDR);
			// An IDR picture must not refer to earlier ones, so decoding can start there.
			EXPECT_FALSE(plan.referenceSlot.has_value()) << picture;
		}
		else
		{
			EXPECT_EQ(plan.pictureType, STD_VIDEO_H265_PICTURE_TYPE_P) << picture;
			// Fatal, because the next line dereferences the optional.
			ASSERT_TRUE(plan.referenceSlot.has_value()) << picture;
			EXPECT_EQ(*plan.referenceSlot, 1 - plan.setupSlot) << picture;
			EXPECT_EQ(plan.referenceOrderCount, expectedOrder - 1) << picture;
			// Only the first picture after an IDR refers to an IDR: picture 61 has order 1 and
			// refers to picture 60, while picture 62 refers to the P picture 61.
			EXPECT_EQ(plan.referenceType, expectedOrder == 1 ? STD_VIDEO_H265_PICTURE_TYPE_IDR : STD_VIDEO_H265_PICTURE_TYPE_P) << picture;
		}

		schedule = VideoEncoderH265::nextPicture(schedule, 60);
	}

	EXPECT_EQ(keyFrames, (std::vector< uint32_t >{0, 60, 120}));
}

// A period of 0 is accepted and acts like 1, so it must not reach a modulo or a division. The
// order count stays at 0, while the setup slot goes on alternating across the IDR pictures instead
// of restarting with them.
TEST(VideoEncoderH265PlanTest, PeriodsOfOneAndZeroMakeEveryPictureAKeyFrame)
{
	for ( const uint32_t period : {1U, 0U} )
	{
		VideoEncoderH265::PictureSchedule schedule;

		for ( uint32_t picture = 0; picture < 5; ++picture )
		{
			const auto plan = VideoEncoderH265::planPicture(schedule);
			EXPECT_TRUE(plan.keyFrame) << "period " << period << ", picture " << picture;
			EXPECT_EQ(plan.pictureOrderCount, 0) << "period " << period;
			EXPECT_EQ(plan.setupSlot, picture % 2) << "period " << period;
			schedule = VideoEncoderH265::nextPicture(schedule, period);
		}
	}
}

// The same records object is filled twice, first for an IDR and then for a P picture, so the
// second fill has to replace what the first one left.
TEST(VideoEncoderH265PlanTest, PictureRecordsOfAnIdrAndAPPicture)
{
	VideoEncoderH265::PictureSchedule schedule;
	VideoEncoderH265::PictureRecords records;

	VideoEncoderH265::fillPictureRecords(VideoEncoderH265::planPicture(schedule), records);
	EXPECT_EQ(records.pictureInfo.flags.IrapPicFlag, 1U);
	EXPECT_EQ(records.pictureInfo.flags.is_reference, 1U);
	EXPECT_EQ(records.pictureInfo.pic_type, STD_VIDEO_H265_PICTURE_TYPE_IDR);
	EXPECT_EQ(records.sliceHeader.slice_type, STD_VIDEO_H265_SLICE_TYPE_I);
	EXPECT_EQ(records.sliceHeader.MaxNumMergeCand, 5U);
	EXPECT_EQ(records.sliceHeader.flags.first_slice_segment_in_pic_flag, 1U);
	EXPECT_EQ(records.pictureInfo.pRefLists, nullptr);
	// No earlier picture is kept as a reference after an IDR.
	EXPECT_EQ(records.shortTermSet.num_negative_pics, 0U);

	// Two steps lead to picture 2, the first whose reference is itself a P picture; picture 1
	// would refer to the IDR.
	schedule = VideoEncoderH265::nextPicture(schedule, 60);
	schedule = VideoEncoderH265::nextPicture(schedule, 60);
	VideoEncoderH265::fillPictureRecords(VideoEncoderH265::planPicture(schedule), records);
	EXPECT_EQ(records.pictureInfo.flags.IrapPicFlag, 0U);
	EXPECT_EQ(records.pictureInfo.pic_type, STD_VIDEO_H265_PICTURE_TYPE_P);
	EXPECT_EQ(records.pictureInfo.PicOrderCntVal, 2);
	EXPECT_EQ(records.sliceHeader.slice_type, STD_VIDEO_H265_SLICE_TYPE_P);
	EXPECT_EQ(records.shortTermSet.num_negative_pics, 1U);
	// Stored as the distance minus 1: picture 2 refers to picture 1, a distance of 1, hence 0.
	EXPECT_EQ(records.shortTermSet.delta_poc_s0_minus1[0], 0U);
	// A bit mask over the negative pictures: bit 0 marks the first one as used by this picture.
	EXPECT_EQ(records.shortTermSet.used_by_curr_pic_s0_flag, 1U);
	// Describes the reference, picture 1, and not the picture being encoded.
	EXPECT_EQ(records.referenceInfo.PicOrderCntVal, 1);
	EXPECT_EQ(records.referenceInfo.pic_type, STD_VIDEO_H265_PICTURE_TYPE_P);
	ASSERT_EQ(records.pictureInfo.pRefLists, &records.referenceLists);
	EXPECT_EQ(records.pictureInfo.pShortTermRefPicSet, &records.shortTermSet);

	/* Slot 0 receives picture 2: the reference is slot 1; every other entry says "no reference". */
	EXPECT_EQ(records.referenceLists.RefPicList0[0], 1U);

	for ( size_t index = 1; index < STD_VIDEO_H265_MAX_NUM_LIST_REF; ++index )
	{
		EXPECT_EQ(records.referenceLists.RefPicList0[index], 0xFFU) << index;
	}

	// The second list serves B pictures only, so it stays without entries.
	for ( const auto entry : records.referenceLists.RefPicList1 )
	{
		EXPECT_EQ(entry, 0xFFU);
	}
}

// The values follow from the raw 4:2:0 size plus 1 MiB, rounded up to 4096. For 1920x1080,
// 3,110,400 + 1,048,576 = 4,158,976, which rounds up to 1016 * 4096 = 4,161,536. The fixed part
// keeps room for tiny frames: 2x2 has only 6 raw bytes and still gets 1,052,672.
TEST(VideoEncoderH265PlanTest, BitstreamBufferSizes)
{
	EXPECT_EQ(VideoEncoderH265::bitstreamBufferSize(1920, 1080), 4'161'536U);
	EXPECT_EQ(VideoEncoderH265::bitstreamBufferSize(1280, 720), 2'433'024U);
	EXPECT_EQ(VideoEncoderH265::bitstreamBufferSize(2, 2), 1'052'672U);
	EXPECT_EQ(VideoEncoderH265::bitstreamBufferSize(1920, 1080) % 4096, 0U);
}

// Bit n of the mask allows memory type n. 0b1001 allows types 0 and 3 and gives 3, the
// device-local one; 0b0101 allows 0 and 2, neither of them device-local, so the last one, 2, is
// taken. Index 0 is a valid answer, which is why failure is an empty optional and not 0.
TEST(VideoEncoderH265PlanTest, MemoryTypeIsTheFirstAllowedDeviceLocalOneElseTheLastAllowed)
{
	VkPhysicalDeviceMemoryProperties properties{};
	properties.memoryTypeCount = 4;
	properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	properties.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
	properties.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
	properties.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;

	struct Case
	{
		uint32_t typeBits;
		std::optional< uint32_t > chosen;
	};

	const std::array< Case, 6 > cases{{
		{0b1111, 1},
		{0b1001, 3},
		{0b0101, 2},
		{0b0001, 0},
		{0, std::nullopt},
		/* Bits past the device's types allow nothing. */
		{0b11110000, std::nullopt}
	}};

	for ( const auto & testCase : cases )
	{
		EXPECT_EQ(VideoEncoderH265::chooseMemoryType(testCase.typeBits, properties), testCase.chosen) << "type bits " << testCase.typeBits;
	}
}

/* The feedback check: a failed status or a range outside the buffer fails the picture with the output and the schedule
 * as they were; a wrapped 32-bit sum is caught. */
TEST(VideoEncoderH265PlanTest, TheFeedbackDecidesWhichBytesArePicture)
{
	std::vector< uint8_t > bitstream(4096);

	for ( size_t index = 0; index < bitstream.size(); ++index )
	{
		// The pattern changes from byte to byte, so a copy starting one byte off does not match.
		// It repeats after 256 bytes.
		bitstream[index] = static_cast< uint8_t >(index * 7);
	}

	struct Case
	{
		const char * name;
		VideoEncoderH265::EncodeFeedback feedback;
		// Without status support the status is not looked at, so -1 passes there. The range is
		// checked in both cases, as the case with offset 5000 shows.
		bool statusSupported;
		// Null when the picture is to be accepted. The number in the status messages is the
		// schedule's count of encoded pictures, 7 here.
		const char * refusal;
	};

	// The edges of the range check: 0 + 4096 just fits and 4000 + 97 = 4097 does not. An offset of
	// 5000 is refused even with no bytes to copy. 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits and would
	// pass as 16, so the sum has to be taken in a wider type.
	const std::array< Case, 8 > cases{{
		{"whole range", {0, 4096, 1}, true, nullptr},
		{"inner range", {100, 50, 1}, true, nullptr},
		{"status ignored without support", {16, 16, -1}, false, nullptr},
		{"status 0", {0, 64, 0}, true, "The encode of picture #7 failed (query result status 0) !"},
		{"negative status", {0, 64, -1000}, true, "The encode of picture #7 failed (query result status -1000) !"},
		{"one byte past the end", {4000, 97, 1}, true, "The encode feedback points outside the bitstream buffer (offset 4000, 97 bytes) !"},
		{"offset past the end", {5000, 0, 1}, false, "The encode feedback points outside the bitstream buffer (offset 5000, 0 bytes) !"},
		{"sum wraps in 32 bits", {0xFFFFFFF0U, 0x20, 1}, true, "The encode feedback points outside the bitstream buffer (offset 4294967280, 32 bytes) !"}
	}};

	// Seven pictures encoded, order count 3, next setup slot 1. Accepting a picture advances all
	// three, to {8, 4, 0}.
	const VideoEncoderH265::PictureSchedule before{7, 3, 1};

	for ( const auto & testCase : cases )
	{
		Ovl::Tests::TraceCapture traces;
		auto schedule = before;
		// Filled beforehand to show that an accepted picture replaces the old output instead of
		// being appended, and that a refused one leaves it alone.
		std::vector< uint8_t > output{0xAA, 0xBB};
		const bool taken = VideoEncoderH265::takeEncodedPicture(testCase.feedback, testCase.statusSupported, bitstream, 60, schedule, output);

		if ( testCase.refusal == nullptr )
		{
			ASSERT_TRUE(taken) << testCase.name;
			const std::vector< uint8_t > expected(bitstream.begin() + testCase.feedback.offset, bitstream.begin() + testCase.feedback.offset + testCase.feedback.bytes);
			EXPECT_EQ(output, expected) << testCase.name;
			EXPECT_EQ(schedule, (VideoEncoderH265::PictureSchedule{8, 4, 0})) << testCase.name;
		}
		else
		{
			EXPECT_FALSE(taken) << testCase.name;
			EXPECT_EQ(traces.count(Severity::Error, Tag, testCase.refusal), 1U) << testCase.name;
			EXPECT_EQ(output, (std::vector< uint8_t >{0xAA, 0xBB})) << testCase.name;
			EXPECT_EQ(schedule, before) << testCase.name;
		}
	}
}

namespace
{
	/* ffprobe's "key=value" lines of the first stream. */
	std::map< std::string, std::string >
	probedStream (const std::string & flatOutput)
	{
		std::map< std::string, std::string > values;
		std::istringstream lines{flatOutput};
		std::string line;
		constexpr std::string_view Prefix{"streams.stream.0."};

		while ( std::getline(lines, line) )
		{
			const auto equals = line.find('=');

			// rfind() from position 0 tests only the start of the line, so other streams and other
			// sections are dropped.
			if ( line.rfind(Prefix, 0) != 0 || equals == std::string::npos )
			{
				continue;
			}

			auto value = line.substr(equals + 1);

			// The length check keeps a value that is a single quote mark from being cut as if it
			// were a pair.
			if ( value.size() >= 2 && value.front() == '"' && value.back() == '"' )
			{
				value = value.substr(1, value.size() - 2);
			}

			values[line.substr(Prefix.size(), equals - Prefix.size())] = value;
		}

		return values;
	}

	/* The value trace_headers read for a syntax element, from its first line "[trace_headers @ address] position name bits = value". */
	std::string
	tracedValue (const std::string & log, const std::string & element)
	{
		// An empty result means the element was not in the log. The caller relies on this for
		// syntax elements that are written only under a condition.
		std::istringstream lines{log};
		std::string line;

		while ( std::getline(lines, line) )
		{
			std::istringstream fields{line};
			std::string tag;
			std::string at;
			std::string address;
			std::string position;
			std::string name;
			// Splitting at white space puts "[trace_headers" and "@" in separate fields, and the
			// name has to match as a whole word, so a longer element name containing it is not
			// taken.
			fields >> tag >> at >> address >> position >> name;

			if ( tag == "[trace_headers" && name == element )
			{
				// The value follows the last "= " of the line, behind the bits as they were read.
				const auto equals = line.rfind("= ");

				return equals == std::string::npos ? std::string{} : line.substr(equals + 2);
			}
		}

		return {};
	}
}

/* The parameter sets as records, written bit for bit as a driver keeping them would, then read by ffmpeg's own parser
 * (trace_headers) and by ffprobe (a stand-in IDR slice activates the SPS): the size after the conformance window,
 * level 5.1 Main, BT.709 studio range and the frame rate from the timing. */
TEST(VideoEncoderH265PlanTest, FfmpegReadsTheParameterSets)
{
	OVALIS_REQUIRE_TOOL("ffmpeg");
	OVALIS_REQUIRE_TOOL("ffprobe");

	struct Case
	{
		uint32_t width;
		uint32_t height;
		uint32_t frameRate;
		VkVideoEncodeH265CtbSizeFlagsKHR ctbSize;
		bool sampleAdaptiveOffset;
		uint32_t codedHeight;
	};

	const std::array< Case, 6 > cases{{
		{1920, 1080, 30, VK_VIDEO_ENCODE_H265_CTB_SIZE_16_BIT_KHR, true, 1088},
		{1920, 1080, 60, VK_VIDEO_ENCODE_H265_CTB_SIZE_32_BIT_KHR, false, 1088},
		{1920, 1080, 60, VK_VIDEO_ENCODE_H265_CTB_SIZE_64_BIT_KHR, true, 1088},
		{1280, 720, 30, VK_VIDEO_ENCODE_H265_CTB_SIZE_64_BIT_KHR, false, 720},
		{1280, 720, 60, VK_VIDEO_ENCODE_H265_CTB_SIZE_16_BIT_KHR, false, 720},
		{1280, 720, 30, VK_VIDEO_ENCODE_H265_CTB_SIZE_32_BIT_KHR, true, 720}
	}};

	// One directory for the whole test; the cases run one after another and reuse the same file
	// names.
	const Ovl::Tests::ScratchDirectory scratch;

	for ( const auto & testCase : cases )
	{
		const std::string label = std::to_string(testCase.width) + "x" + std::to_string(testCase.height) + "@" + std::to_string(testCase.frameRate) + ", CTB flag "
			+ std::to_string(testCase.ctbSize) + ", SAO " + (testCase.sampleAdaptiveOffset ? "on" : "off");
		SCOPED_TRACE(label);

		VideoEncoderH265::BlockSizes sizes;
		// All transform sizes are offered, so the CTB alone sets the limit: CTB 16 gives {4, 4},
		// CTB 64 gives {6, 5}.
		ASSERT_TRUE(VideoEncoderH265::chooseBlockSizes(testCase.ctbSize, 0xF, sizes));
		VideoEncoderH265::ParameterSetRecords records;
		VideoEncoderH265::fillParameterSets(settingsOf(testCase.width, testCase.height, testCase.frameRate), sizes, testCase.sampleAdaptiveOffset, records);

		auto stream = Ovl::Tests::H265ParameterSetWriter::write(records.vps, records.sps, records.pps);
		const auto slice = Ovl::Tests::H265ParameterSetWriter::writeSliceStandIn(records.sps, records.pps);
		// The slice goes behind the parameter sets, since a decoder has to know a set before a
		// slice can refer to it.
		stream.insert(stream.end(), slice.begin(), slice.end());

		const auto path = scratch.write("sets.h265", std::string{stream.begin(), stream.end()});

		/* ffmpeg's parser of every header field; its log is the report file. */
		const auto report = scratch / "trace.log";
		// Removes the log of the previous case, so the one read below can only come from this run.
		std::filesystem::remove(report);
		::setenv("FFREPORT", ("file=" + report.string() + ":level=32").c_str(), 1);
		// "quiet" silences the console only; the report keeps the level given in FFREPORT, which
		// trace_headers needs for its lines. The stream is copied and discarded, so only the
		// headers are parsed and nothing is decoded.
		const int traced = Ovl::Tests::runTool({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "quiet", "-i", path.string(), "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
		::unsetenv("FFREPORT");

		// Checked after the variable has been unset, so a failure here does not leave FFREPORT set
		// for later ffmpeg runs.
		ASSERT_EQ(traced, 0);
		const auto log = Ovl::Tests::ScratchDirectory::read(report);
		// An element near the end of the PPS, which is written last: finding it shows that the
		// parser got through all three sets.
		EXPECT_NE(log.find("pps_extension_present_flag"), std::string::npos);
		EXPECT_NE(log.find("vui_time_scale"), std::string::npos);
		EXPECT_EQ(log.find("Failed"), std::string::npos);
		// Matches both "Error" and "error".
		EXPECT_EQ(log.find("rror"), std::string::npos);
		EXPECT_EQ(tracedValue(log, "pic_height_in_luma_samples"), std::to_string(testCase.codedHeight));
		// Without a conformance window the offsets are not in the stream at all, so 720 rows give
		// an empty string rather than "0".
		EXPECT_EQ(tracedValue(log, "conf_win_bottom_offset"), testCase.codedHeight != testCase.height ? "4" : "");
		// The smallest coding block is 16, log2 4: CTB 16 gives 0, CTB 32 gives 1 and CTB 64 gives
		// 2.
		EXPECT_EQ(tracedValue(log, "log2_diff_max_min_luma_coding_block_size"), std::to_string(sizes.log2CodingTreeBlock - 4));
		EXPECT_EQ(tracedValue(log, "sample_adaptive_offset_enabled_flag"), testCase.sampleAdaptiveOffset ? "1" : "0");
		EXPECT_EQ(tracedValue(log, "vui_time_scale"), std::to_string(testCase.frameRate));
		// H.265 writes a level as 30 times its number: 5.1 * 30 = 153.
		EXPECT_EQ(tracedValue(log, "general_level_idc"), "153");

		const auto probe = scratch / "probe.txt";
		ASSERT_EQ(Ovl::Tests::runTool({"ffprobe", "-hide_banner", "-loglevel", "quiet", "-show_streams", "-of", "flat", path.string()}, probe), 0);
		// Not const, because operator[] is used below. A key ffprobe did not print then reads as
		// an empty string and fails its comparison.
		auto values = probedStream(Ovl::Tests::ScratchDirectory::read(probe));

		EXPECT_EQ(values["codec_name"], "hevc");
		// The size after cropping, whereas coded_height below still includes the padding rows.
		EXPECT_EQ(values["width"], std::to_string(testCase.width));
		EXPECT_EQ(values["height"], std::to_string(testCase.height));
		EXPECT_EQ(values["coded_height"], std::to_string(testCase.codedHeight));
		EXPECT_EQ(values["profile"], "Main");
		EXPECT_EQ(values["level"], "153");
		EXPECT_EQ(values["color_primaries"], "bt709");
		EXPECT_EQ(values["color_transfer"], "bt709");
		EXPECT_EQ(values["color_space"], "bt709");
		EXPECT_EQ(values["color_range"], "tv");
		EXPECT_EQ(values["r_frame_rate"], std::to_string(testCase.frameRate) + "/1");
	}
}
