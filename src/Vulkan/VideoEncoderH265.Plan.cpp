/* The H.265 encoder's decisions as plain values: block sizes, parameter sets, rate control, the picture schedule, the
 * buffer size, the memory type and the feedback check. */

#include "VideoEncoderH265.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// Integer division makes this work for any non-zero alignment, not just powers of two:
		// 1080 with 16 gives 1095 / 16 = 68, times 16 = 1088. A value that is already aligned
		// comes back unchanged.
		constexpr uint32_t
		alignUp (uint32_t value, uint32_t alignment) noexcept
		{
			return (value + alignment - 1) / alignment * alignment;
		}

		/* A picture order count of one IDR period; the period index is below 2^31 in any stream. */
		constexpr int32_t
		orderCount (uint32_t periodIndex) noexcept
		{
			return static_cast< int32_t >(periodIndex);
		}

		// Fills the reference list entries that name no DPB slot. Zero would not do, since it
		// names slot 0.
		constexpr uint8_t NoReference{0xFF};
	}

	// Chains the list to the profile and the profile to the codec record through the addresses of
	// this object's own members, so the object must stay in place while they are in use. The
	// session, the pictures, the bitstream buffer and the query pool all draw on this one record,
	// which keeps their profiles identical, as Vulkan requires.
	void
	VideoEncoderH265::ProfileRecords::fill () noexcept
	{
		codec = {};
		codec.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_PROFILE_INFO_KHR;
		codec.stdProfileIdc = STD_VIDEO_H265_PROFILE_IDC_MAIN;

		profile = {};
		profile.sType = VK_STRUCTURE_TYPE_VIDEO_PROFILE_INFO_KHR;
		profile.pNext = &codec;
		profile.videoCodecOperation = VK_VIDEO_CODEC_OPERATION_ENCODE_H265_BIT_KHR;
		profile.chromaSubsampling = VK_VIDEO_CHROMA_SUBSAMPLING_420_BIT_KHR;
		profile.lumaBitDepth = VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR;
		profile.chromaBitDepth = VK_VIDEO_COMPONENT_BIT_DEPTH_8_BIT_KHR;

		list = {};
		list.sType = VK_STRUCTURE_TYPE_VIDEO_PROFILE_LIST_INFO_KHR;
		list.profileCount = 1;
		list.pProfiles = &profile;
	}

	// Chains video to encode to codec ahead of the capability query: the driver recognises each
	// structure by its sType and writes its answers there. A copy of the object would still point
	// into its source and needs its own call.
	void
	VideoEncoderH265::CapabilityRecords::link () noexcept
	{
		codec.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_CAPABILITIES_KHR;
		encode.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_CAPABILITIES_KHR;
		encode.pNext = &codec;
		video.sType = VK_STRUCTURE_TYPE_VIDEO_CAPABILITIES_KHR;
		video.pNext = &encode;
	}

	// Prefers a 32x32 coding tree block, then 64x64, then 16x16, and returns both sizes as log2.
	// CTB sizes 64 and 16 with transforms 32, 16 and 4 give {6, 5}. `sizes` is written only on
	// success, so a refusal leaves the caller's value as it was.
	bool
	VideoEncoderH265::chooseBlockSizes (VkVideoEncodeH265CtbSizeFlagsKHR ctbSizes, VkVideoEncodeH265TransformBlockSizeFlagsKHR transformBlockSizes, BlockSizes & sizes)
	{
		uint32_t log2CodingTreeBlock = 0;

		if ( (ctbSizes & VK_VIDEO_ENCODE_H265_CTB_SIZE_32_BIT_KHR) != 0 )
		{
			log2CodingTreeBlock = 5;
		}
		else if ( (ctbSizes & VK_VIDEO_ENCODE_H265_CTB_SIZE_64_BIT_KHR) != 0 )
		{
			log2CodingTreeBlock = 6;
		}
		else if ( (ctbSizes & VK_VIDEO_ENCODE_H265_CTB_SIZE_16_BIT_KHR) != 0 )
		{
			log2CodingTreeBlock = 4;
		}
		else
		{
			TraceError{TracerTag} << "The device reports no usable H.265 CTB size (0x" << std::hex << ctbSizes << std::dec << ") !";

			return false;
		}

		/* The SPS declares 4x4 as the minimum transform block. */
		if ( (transformBlockSizes & VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_4_BIT_KHR) == 0 )
		{
			TraceError{TracerTag} << "The device reports no usable H.265 transform block sizes (0x" << std::hex << transformBlockSizes << std::dec << ") !";

			return false;
		}

		/* The largest offered, never above the coding tree block. */
		constexpr std::array< std::pair< VkVideoEncodeH265TransformBlockSizeFlagsKHR, uint32_t >, 4 > TransformSizes{{
			{VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_32_BIT_KHR, 5},
			{VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_16_BIT_KHR, 4},
			{VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_8_BIT_KHR, 3},
			{VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_4_BIT_KHR, 2}
		}};
		// H.265 stops at 32x32 transforms, so a 64x64 CTB has the ceiling 5 too. With a 16x16 CTB
		// and transforms 32, 8 and 4 on offer, 32 is passed over and 8 is taken (log2 3).
		const uint32_t ceiling = log2CodingTreeBlock == 4 ? 4 : 5;
		uint32_t log2MaxTransformBlock = 2;

		// The table runs from large to small, so the first match is the largest. The 4x4 entry was
		// checked above and matches at the latest.
		for ( const auto & [flag, log2Size] : TransformSizes )
		{
			if ( (transformBlockSizes & flag) != 0 && log2Size <= ceiling )
			{
				log2MaxTransformBlock = log2Size;

				break;
			}
		}

		sizes = {log2CodingTreeBlock, log2MaxTransformBlock};

		return true;
	}

	// The VPS and the SPS share one profile record and one picture buffer record, so the two sets
	// cannot disagree. Call it again whenever the records are assigned or copied, as the pointers
	// lead to this object's members.
	void
	VideoEncoderH265::ParameterSetRecords::link () noexcept
	{
		vps.pDecPicBufMgr = &decPicBufMgr;
		vps.pProfileTierLevel = &profileTierLevel;
		sps.pProfileTierLevel = &profileTierLevel;
		sps.pDecPicBufMgr = &decPicBufMgr;
		sps.pSequenceParameterSetVui = &vui;
	}

	void
	VideoEncoderH265::fillParameterSets (const Settings & settings, const BlockSizes & sizes, bool sampleAdaptiveOffset, ParameterSetRecords & records) noexcept
	{
		// This wipes the pointers of an earlier call as well, which is why link() has to come
		// last.
		records = {};

		/* Main profile, Main tier, level 5.1, progressive frames. */
		records.profileTierLevel.general_profile_idc = STD_VIDEO_H265_PROFILE_IDC_MAIN;
		records.profileTierLevel.general_level_idc = STD_VIDEO_H265_LEVEL_IDC_5_1;
		records.profileTierLevel.flags.general_progressive_source_flag = 1;
		records.profileTierLevel.flags.general_frame_only_constraint_flag = 1;

		/* A reference and the current picture, no reordering. */
		records.decPicBufMgr.max_dec_pic_buffering_minus1[0] = 1;

		records.vps.flags.vps_temporal_id_nesting_flag = 1;

		/* The coded size is a multiple of the 16x16 minimum coding block; a window crops it back. */
		const uint32_t codedWidth = alignUp(settings.width, 16);
		const uint32_t codedHeight = alignUp(settings.height, 16);
		auto & sps = records.sps;
		sps.chroma_format_idc = STD_VIDEO_H265_CHROMA_FORMAT_IDC_420;
		sps.pic_width_in_luma_samples = codedWidth;
		sps.pic_height_in_luma_samples = codedHeight;

		// For 1920x1080 the coded height is 1088 and the bottom offset (1088 - 1080) / 2 = 4
		// chroma rows, which crops 8 luma rows. The halving is exact because prepare() refuses odd
		// sizes.
		if ( codedWidth != settings.width || codedHeight != settings.height )
		{
			sps.flags.conformance_window_flag = 1;
			/* In chroma samples (4:2:0). */
			sps.conf_win_right_offset = (codedWidth - settings.width) / 2;
			sps.conf_win_bottom_offset = (codedHeight - settings.height) / 2;
		}

		// 4 + 4 = 8 bits, so the order count is coded modulo 256. IDR periods above 256 still
		// work, because the single reference is one picture back and the distance stays
		// unambiguous across the wrap.
		sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
		sps.log2_min_luma_coding_block_size_minus3 = 1;
		// Counted from the 16x16 minimum coding block (log2 4): a 32x32 CTB gives 1, a 16x16 one
		// gives 0. chooseBlockSizes() returns nothing below 4, so the subtraction cannot wrap.
		sps.log2_diff_max_min_luma_coding_block_size = static_cast< uint8_t >(sizes.log2CodingTreeBlock - 4);
		sps.log2_min_luma_transform_block_size_minus2 = 0;
		sps.log2_diff_max_min_luma_transform_block_size = static_cast< uint8_t >(sizes.log2MaxTransformBlock - 2);
		// Allows splitting from the CTB down to the 4x4 transform: for a 32x32 CTB, 5 - 2 = 3
		// splits, 32 to 16 to 8 to 4.
		sps.max_transform_hierarchy_depth_inter = static_cast< uint8_t >(sizes.log2CodingTreeBlock - 2);
		sps.max_transform_hierarchy_depth_intra = static_cast< uint8_t >(sizes.log2CodingTreeBlock - 2);
		sps.flags.sps_temporal_id_nesting_flag = 1;
		sps.flags.sample_adaptive_offset_enabled_flag = sampleAdaptiveOffset ? 1 : 0;
		sps.flags.vui_parameters_present_flag = 1;

		/* BT.709 studio range, the frame rate as the time scale. */
		auto & vui = records.vui;
		vui.flags.video_signal_type_present_flag = 1;
		vui.video_format = 5;
		vui.flags.video_full_range_flag = 0;
		vui.flags.colour_description_present_flag = 1;
		vui.colour_primaries = 1;
		vui.transfer_characteristics = 1;
		vui.matrix_coeffs = 1;
		vui.flags.vui_timing_info_present_flag = 1;
		// One tick lasts 1 / frameRate seconds: at 60 FPS the time scale is 60 and each frame
		// takes one tick.
		vui.vui_num_units_in_tick = 1;
		vui.vui_time_scale = settings.frameRate;

		records.link();
	}

	// The single layer here has to agree with the subLayerCount of 1 set in fillRateControl().
	void
	VideoEncoderH265::RateControlRecords::link () noexcept
	{
		info.pNext = &codec;
		info.pLayers = &layer;
		info.layerCount = 1;
	}

	void
	VideoEncoderH265::fillRateControl (const Settings & settings, RateControlRecords & records) noexcept
	{
		records = {};

		records.layer.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_RATE_CONTROL_LAYER_INFO_KHR;
		// Widened before the multiplication: a 32-bit product would wrap above 4,294,967 kbps.
		records.layer.averageBitrate = uint64_t{settings.averageBitrateKbps} * 1000;
		records.layer.maxBitrate = uint64_t{settings.maxBitrateKbps} * 1000;
		records.layer.frameRateNumerator = settings.frameRate;
		records.layer.frameRateDenominator = 1;

		records.codec.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_RATE_CONTROL_INFO_KHR;
		// These hints describe the pattern that planPicture() and nextPicture() produce: an IDR
		// every idrPeriod pictures, then P pictures that each refer to the one before, without B
		// pictures. A change to the schedule must be repeated here.
		records.codec.flags = VK_VIDEO_ENCODE_H265_RATE_CONTROL_REGULAR_GOP_BIT_KHR | VK_VIDEO_ENCODE_H265_RATE_CONTROL_REFERENCE_PATTERN_FLAT_BIT_KHR;
		records.codec.gopFrameCount = settings.idrPeriod;
		records.codec.idrPeriod = settings.idrPeriod;
		records.codec.consecutiveBFrameCount = 0;
		records.codec.subLayerCount = 1;

		records.info.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_RATE_CONTROL_INFO_KHR;
		records.info.rateControlMode = VK_VIDEO_ENCODE_RATE_CONTROL_MODE_VBR_BIT_KHR;
		records.info.virtualBufferSizeInMs = 1000;
		records.info.initialVirtualBufferSizeInMs = 500;

		records.link();
	}

	// Depends on the schedule alone, so planning the same picture twice gives the same plan. With
	// period index 1 and setup slot 1, the result is a P picture of order count 1 that refers to
	// slot 0, order count 0.
	VideoEncoderH265::PicturePlan
	VideoEncoderH265::planPicture (const PictureSchedule & schedule) noexcept
	{
		PicturePlan plan;
		plan.keyFrame = schedule.periodIndex == 0;
		plan.pictureType = plan.keyFrame ? STD_VIDEO_H265_PICTURE_TYPE_IDR : STD_VIDEO_H265_PICTURE_TYPE_P;
		plan.pictureOrderCount = orderCount(schedule.periodIndex);
		plan.setupSlot = schedule.setupSlot;

		if ( !plan.keyFrame )
		{
			// The two slots alternate, so the one not being written holds the previous picture.
			plan.referenceSlot = 1 - schedule.setupSlot;
			plan.referenceOrderCount = plan.pictureOrderCount - 1;
			// Order count 0 belongs to the IDR of the period, so it also tells the reference's
			// type: index 1 refers to the IDR, index 2 to a P picture.
			plan.referenceType = plan.referenceOrderCount == 0 ? STD_VIDEO_H265_PICTURE_TYPE_IDR : STD_VIDEO_H265_PICTURE_TYPE_P;
		}

		return plan;
	}

	VideoEncoderH265::PictureSchedule
	VideoEncoderH265::nextPicture (const PictureSchedule & schedule, uint32_t idrPeriod) noexcept
	{
		PictureSchedule next;
		next.encodedPictures = schedule.encodedPictures + 1;
		// With a period of 30, index 28 leads to 29 and 29 back to 0. A period of 0 or 1 makes
		// every picture an IDR. The slots go on alternating across an IDR.
		next.periodIndex = schedule.periodIndex + 1 >= idrPeriod ? 0 : schedule.periodIndex + 1;
		next.setupSlot = 1 - schedule.setupSlot;

		return next;
	}

	void
	VideoEncoderH265::PictureRecords::link (bool hasReference) noexcept
	{
		pictureInfo.pShortTermRefPicSet = &shortTermSet;
		// An IDR picture refers to nothing, so it gets no lists at all.
		pictureInfo.pRefLists = hasReference ? &referenceLists : nullptr;
		pictureInfo.pLongTermRefPics = nullptr;
		sliceHeader.pWeightTable = nullptr;
	}

	void
	VideoEncoderH265::fillPictureRecords (const PicturePlan & plan, PictureRecords & records) noexcept
	{
		records = {};

		records.setupInfo.pic_type = plan.pictureType;
		records.setupInfo.PicOrderCntVal = plan.pictureOrderCount;

		auto & picture = records.pictureInfo;
		picture.flags.is_reference = 1;
		picture.flags.IrapPicFlag = plan.keyFrame ? 1 : 0;
		picture.pic_type = plan.pictureType;
		picture.PicOrderCntVal = plan.pictureOrderCount;

		records.sliceHeader.flags.first_slice_segment_in_pic_flag = 1;
		records.sliceHeader.slice_type = plan.keyFrame ? STD_VIDEO_H265_SLICE_TYPE_I : STD_VIDEO_H265_SLICE_TYPE_P;
		records.sliceHeader.MaxNumMergeCand = 5;

		if ( plan.referenceSlot.has_value() )
		{
			records.referenceInfo.pic_type = plan.referenceType;
			records.referenceInfo.PicOrderCntVal = plan.referenceOrderCount;

			/* The picture before, used by the current one. */
			records.shortTermSet.num_negative_pics = 1;
			// The distance is coded minus one: 0 means one picture back, in agreement with the
			// reference order count from planPicture().
			records.shortTermSet.delta_poc_s0_minus1[0] = 0;
			records.shortTermSet.used_by_curr_pic_s0_flag = 1;

			// Both lists are blanked before entry 0 is set; the other way round, the fill would
			// erase the slot index.
			std::memset(records.referenceLists.RefPicList0, NoReference, sizeof(records.referenceLists.RefPicList0));
			std::memset(records.referenceLists.RefPicList1, NoReference, sizeof(records.referenceLists.RefPicList1));
			records.referenceLists.RefPicList0[0] = static_cast< uint8_t >(*plan.referenceSlot);
		}

		records.link(plan.referenceSlot.has_value());
	}

	// Room for one raw 4:2:0 frame plus 1 MiB, rounded up to 4096 bytes. For 1920x1080 that is
	// 3,110,400 + 1,048,576 = 4,158,976, which becomes 4,161,536. The product is taken in 64 bits.
	VkDeviceSize
	VideoEncoderH265::bitstreamBufferSize (uint32_t width, uint32_t height) noexcept
	{
		const uint64_t bytes = uint64_t{width} * height * 3 / 2 + 1'048'576;

		return (bytes + 4095) / 4096 * 4096;
	}

	// Returns the first allowed device-local type, otherwise the last allowed one, and nothing
	// when no bit matches. If types 0 and 3 are allowed and neither is device-local, the answer is
	// 3.
	std::optional< uint32_t >
	VideoEncoderH265::chooseMemoryType (uint32_t typeBits, const VkPhysicalDeviceMemoryProperties & properties) noexcept
	{
		std::optional< uint32_t > lastAllowed;

		// The limit of 32 keeps the shift below within the width of typeBits.
		for ( uint32_t index = 0; index < properties.memoryTypeCount && index < 32; ++index )
		{
			if ( (typeBits & (1U << index)) == 0 )
			{
				continue;
			}

			if ( (properties.memoryTypes[index].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0 )
			{
				return index;
			}

			lastAllowed = index;
		}

		return lastAllowed;
	}

	// Validates one finished encode, copies its bytes out and moves the schedule on. On failure
	// both `schedule` and `output` stay untouched, so the next plan is for the same picture with
	// the same slots.
	bool
	VideoEncoderH265::takeEncodedPicture (const EncodeFeedback & feedback, bool statusSupported, std::span< const uint8_t > bitstream, uint32_t idrPeriod, PictureSchedule & schedule,
		std::vector< uint8_t > & output)
	{
		// Vulkan reports a completed query as a positive status, an unfinished one as 0 and errors
		// as negative values. Without status support the field carries no answer and is ignored.
		if ( statusSupported && feedback.status <= 0 )
		{
			TraceError{TracerTag} << "The encode of picture #" << schedule.encodedPictures << " failed (query result status " << feedback.status << ") !";

			return false;
		}

		/* Two 32-bit values from the driver: their sum is taken in 64 bits, a wrapped one would pass. */
		if ( uint64_t{feedback.offset} + uint64_t{feedback.bytes} > bitstream.size() )
		{
			TraceError{TracerTag} << "The encode feedback points outside the bitstream buffer (offset " << feedback.offset << ", " << feedback.bytes << " bytes) !";

			return false;
		}

		// subspan() does not check its range, so the test above must come first.
		const auto picture = bitstream.subspan(feedback.offset, feedback.bytes);
		output.assign(picture.begin(), picture.end());
		schedule = nextPicture(schedule, idrPeriod);

		return true;
	}
}
