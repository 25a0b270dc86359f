/*
 * Supplies the constants, records and function pointer types for H.265 encoding when the included
 * Vulkan header lacks them, then checks their memory layout whichever header they came from. The
 * StdVideoEncode records describe H.265 syntax; the VkVideoEncodeH265 records point at them and
 * are chained through pNext to the codec-neutral VkVideoEncode records that the commands take. The
 * driver reads all of these as raw memory, so member order, widths and numeric values are a binary
 * contract. There is no executable code here, and the two commands are declared as pointer types
 * only.
 */
#pragma once

/* The final Vulkan Video encode interfaces (VK_KHR_video_encode_queue, VK_KHR_video_encode_h265 and the H.265 encode
 * standard records of version 1.0.0), declared from the Khronos registry's published definitions while the system's
 * Vulkan header predates them. A header that declares VK_KHR_video_encode_h265 takes over with no change: every name
 * below is the registry's own. The provisional declarations of older headers are never used. */

#include <cstddef>
#include <cstdint>

#include <volk.h>
#include <vk_video/vulkan_video_codecs_common.h>
#include <vk_video/vulkan_video_codec_h265std.h>

#if defined(VK_ENABLE_BETA_EXTENSIONS)
#error "The provisional video-encode declarations would clash with the final ones."
#endif

#if !defined(VK_KHR_video_encode_h265)

/* Keeps the provisional standard header of these system headers out, should anything include it later. */
#define VULKAN_VIDEO_CODEC_H265STD_ENCODE_H_ 1
#define vulkan_video_codec_h265std_encode 1

// The macro packs major, minor and patch into one integer with the major number from bit 22 up, so
// 1.0.0 is 1 << 22 = 4194304. This number and the extension name below identify the standard
// header when a video session is created.
#define VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_API_VERSION_1_0_0 VK_MAKE_VIDEO_STD_VERSION(1, 0, 0)
#define VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_SPEC_VERSION VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_API_VERSION_1_0_0
#define VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_EXTENSION_NAME "VK_STD_vulkan_video_codec_h265_encode"

/* The standard H.265 encode records. */

struct StdVideoEncodeH265WeightTableFlags
{
	// Each of the four masks holds one bit per reference index: explicit luma weights for entries
	// 0 and 2 of list 0 give 0b101 = 5. Sixteen bits cover the 15 entries of a list.
	uint16_t luma_weight_l0_flag;
	uint16_t chroma_weight_l0_flag;
	uint16_t luma_weight_l1_flag;
	uint16_t chroma_weight_l1_flag;
};

// Explicit weighted prediction for both lists. The arrays are indexed by reference index, the
// chroma ones then by chroma plane, and the masks in flags tell which entries count.
struct StdVideoEncodeH265WeightTable
{
	StdVideoEncodeH265WeightTableFlags flags;
	uint8_t luma_log2_weight_denom;
	// Relative to the luma denominator, hence signed: a luma value of 6 and a delta of -1 give a
	// chroma denominator of 2^5 = 32.
	int8_t delta_chroma_log2_weight_denom;
	// A difference from the weight of 1.0, which is 1 << luma_log2_weight_denom: with a
	// denominator exponent of 6, a delta of -8 means 56/64 = 0.875.
	int8_t delta_luma_weight_l0[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	int8_t luma_offset_l0[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	int8_t delta_chroma_weight_l0[STD_VIDEO_H265_MAX_NUM_LIST_REF][STD_VIDEO_H265_MAX_CHROMA_PLANES];
	int8_t delta_chroma_offset_l0[STD_VIDEO_H265_MAX_NUM_LIST_REF][STD_VIDEO_H265_MAX_CHROMA_PLANES];
	int8_t delta_luma_weight_l1[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	int8_t luma_offset_l1[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	int8_t delta_chroma_weight_l1[STD_VIDEO_H265_MAX_NUM_LIST_REF][STD_VIDEO_H265_MAX_CHROMA_PLANES];
	int8_t delta_chroma_offset_l1[STD_VIDEO_H265_MAX_NUM_LIST_REF][STD_VIDEO_H265_MAX_CHROMA_PLANES];
};

// Twelve one-bit flags and 20 reserved bits fill exactly one 32-bit word; a new flag would have to
// take its bit from reserved to keep the size.
struct StdVideoEncodeH265SliceSegmentHeaderFlags
{
	uint32_t first_slice_segment_in_pic_flag : 1;
	uint32_t dependent_slice_segment_flag : 1;
	uint32_t slice_sao_luma_flag : 1;
	uint32_t slice_sao_chroma_flag : 1;
	uint32_t num_ref_idx_active_override_flag : 1;
	uint32_t mvd_l1_zero_flag : 1;
	uint32_t cabac_init_flag : 1;
	uint32_t cu_chroma_qp_offset_enabled_flag : 1;
	uint32_t deblocking_filter_override_flag : 1;
	uint32_t slice_deblocking_filter_disabled_flag : 1;
	uint32_t collocated_from_l0_flag : 1;
	uint32_t slice_loop_filter_across_slices_enabled_flag : 1;
	uint32_t reserved : 20;
};

struct StdVideoEncodeH265SliceSegmentHeader
{
	StdVideoEncodeH265SliceSegmentHeaderFlags flags;
	StdVideoH265SliceType slice_type;
	// Counted in coding tree blocks, not in pixels or bytes; the first segment of a picture has
	// address 0.
	uint32_t slice_segment_address;
	uint8_t collocated_ref_idx;
	// The candidate count itself, not the "five minus" form of the bitstream: 5 candidates are
	// stored as 5 and coded as 0.
	uint8_t MaxNumMergeCand;
	int8_t slice_cb_qp_offset;
	int8_t slice_cr_qp_offset;
	// Half of the real deblocking offset, as is the next member: an offset of -4 is stored as -2.
	int8_t slice_beta_offset_div2;
	int8_t slice_tc_offset_div2;
	int8_t slice_act_y_qp_offset;
	int8_t slice_act_cb_qp_offset;
	int8_t slice_act_cr_qp_offset;
	int8_t slice_qp_delta;
	// Fills bytes 22 and 23, so that the pointer after it starts at the 8-byte boundary 24.
	uint16_t reserved1;
	// Borrowed, like the other pointers in these records: the table has to stay alive until the
	// call that reads it returns.
	const StdVideoEncodeH265WeightTable * pWeightTable;
};

struct StdVideoEncodeH265ReferenceListsInfoFlags
{
	uint32_t ref_pic_list_modification_flag_l0 : 1;
	uint32_t ref_pic_list_modification_flag_l1 : 1;
	uint32_t reserved : 30;
};

// The two reference lists of a picture, with the optional reordering entries that the modification
// flags switch on.
struct StdVideoEncodeH265ReferenceListsInfo
{
	StdVideoEncodeH265ReferenceListsInfoFlags flags;
	// One less than the number of active entries: three references are stored as 2.
	uint8_t num_ref_idx_l0_active_minus1;
	uint8_t num_ref_idx_l1_active_minus1;
	// Entries are indices of decoded-picture-buffer slots, not picture order counts; unused
	// entries hold STD_VIDEO_H265_NO_REFERENCE_PICTURE.
	uint8_t RefPicList0[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	uint8_t RefPicList1[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	uint8_t list_entry_l0[STD_VIDEO_H265_MAX_NUM_LIST_REF];
	uint8_t list_entry_l1[STD_VIDEO_H265_MAX_NUM_LIST_REF];
};

struct StdVideoEncodeH265PictureInfoFlags
{
	uint32_t is_reference : 1;
	uint32_t IrapPicFlag : 1;
	uint32_t used_for_long_term_reference : 1;
	uint32_t discardable_flag : 1;
	uint32_t cross_layer_bla_flag : 1;
	uint32_t pic_output_flag : 1;
	uint32_t no_output_of_prior_pics_flag : 1;
	// Chooses where the short-term reference set comes from: set, short_term_ref_pic_set_idx picks
	// one stored in the sequence parameter set; clear, the set behind pShortTermRefPicSet is used.
	uint32_t short_term_ref_pic_set_sps_flag : 1;
	uint32_t slice_temporal_mvp_enabled_flag : 1;
	uint32_t reserved : 23;
};

struct StdVideoEncodeH265LongTermRefPics
{
	uint8_t num_long_term_sps;
	uint8_t num_long_term_pics;
	uint8_t lt_idx_sps[STD_VIDEO_H265_MAX_LONG_TERM_REF_PICS_SPS];
	uint8_t poc_lsb_lt[STD_VIDEO_H265_MAX_LONG_TERM_PICS];
	// One bit per long-term picture, so 16 bits match the 16 entries of poc_lsb_lt. It lands on
	// the even offset 2 + 32 + 16 = 50 and needs no padding.
	uint16_t used_by_curr_pic_lt_flag;
	uint8_t delta_poc_msb_present_flag[STD_VIDEO_H265_MAX_DELTA_POC];
	uint8_t delta_poc_msb_cycle_lt[STD_VIDEO_H265_MAX_DELTA_POC];
};

// What the encoder is told about the current picture: its type, its parameter sets, its place in
// output order and its references.
struct StdVideoEncodeH265PictureInfo
{
	StdVideoEncodeH265PictureInfoFlags flags;
	StdVideoH265PictureType pic_type;
	// The three identifiers have to name parameter sets already present in the session parameters
	// object bound for the encode.
	uint8_t sps_video_parameter_set_id;
	uint8_t pps_seq_parameter_set_id;
	uint8_t pps_pic_parameter_set_id;
	uint8_t short_term_ref_pic_set_idx;
	// The full signed output position, not the truncated low bits written in the slice header:
	// with 8 low bits, picture 260 is stored here as 260 and coded as 4.
	int32_t PicOrderCntVal;
	uint8_t TemporalId;
	uint8_t reserved1[7];
	const StdVideoEncodeH265ReferenceListsInfo * pRefLists;
	const StdVideoH265ShortTermRefPicSet * pShortTermRefPicSet;
	const StdVideoEncodeH265LongTermRefPics * pLongTermRefPics;
};

struct StdVideoEncodeH265ReferenceInfoFlags
{
	uint32_t used_for_long_term_reference : 1;
	uint32_t unused_for_reference : 1;
	uint32_t reserved : 30;
};

// Describes a picture held in a decoded-picture-buffer slot, as opposed to the one being encoded.
// Its order count and type have to be those the picture was encoded with.
struct StdVideoEncodeH265ReferenceInfo
{
	StdVideoEncodeH265ReferenceInfoFlags flags;
	StdVideoH265PictureType pic_type;
	int32_t PicOrderCntVal;
	uint8_t TemporalId;
};

/* VK_KHR_video_encode_queue. */

#define VK_KHR_video_encode_queue 1
#define VK_KHR_VIDEO_ENCODE_QUEUE_SPEC_VERSION 12
#define VK_KHR_VIDEO_ENCODE_QUEUE_EXTENSION_NAME "VK_KHR_video_encode_queue"

// Constants instead of enumerators, because the enums of the system header cannot be extended from
// here. Extension values follow 1000000000 + (extension number - 1) × 1000 + offset: extension 300
// starts at 1000299000. The offsets have gaps, so the values must not be renumbered.
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_INFO_KHR{static_cast< VkStructureType >(1000299000)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_RATE_CONTROL_INFO_KHR{static_cast< VkStructureType >(1000299001)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_RATE_CONTROL_LAYER_INFO_KHR{static_cast< VkStructureType >(1000299002)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_CAPABILITIES_KHR{static_cast< VkStructureType >(1000299003)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_USAGE_INFO_KHR{static_cast< VkStructureType >(1000299004)};
inline constexpr auto VK_STRUCTURE_TYPE_QUERY_POOL_VIDEO_ENCODE_FEEDBACK_CREATE_INFO_KHR{static_cast< VkStructureType >(1000299005)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_SESSION_PARAMETERS_GET_INFO_KHR{static_cast< VkStructureType >(1000299009)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_SESSION_PARAMETERS_FEEDBACK_INFO_KHR{static_cast< VkStructureType >(1000299010)};

// These repeat the numbers of the structure types above without conflict, since each enum has its
// own value space.
inline constexpr auto VK_IMAGE_LAYOUT_VIDEO_ENCODE_DST_KHR{static_cast< VkImageLayout >(1000299000)};
inline constexpr auto VK_IMAGE_LAYOUT_VIDEO_ENCODE_SRC_KHR{static_cast< VkImageLayout >(1000299001)};
inline constexpr auto VK_IMAGE_LAYOUT_VIDEO_ENCODE_DPB_KHR{static_cast< VkImageLayout >(1000299002)};
inline constexpr auto VK_QUERY_TYPE_VIDEO_ENCODE_FEEDBACK_KHR{static_cast< VkQueryType >(1000299000)};

inline constexpr VkQueueFlags VK_QUEUE_VIDEO_ENCODE_BIT_KHR{0x00000040};
inline constexpr VkImageUsageFlags VK_IMAGE_USAGE_VIDEO_ENCODE_DST_BIT_KHR{0x00002000};
inline constexpr VkImageUsageFlags VK_IMAGE_USAGE_VIDEO_ENCODE_SRC_BIT_KHR{0x00004000};
// Image usage and buffer usage bits are separate sets that reuse numbers: 0x00008000 is the
// reference-picture usage here and the bitstream output usage on the next line. Both types are
// plain 32-bit flags, so the compiler does not notice a mix-up.
inline constexpr VkImageUsageFlags VK_IMAGE_USAGE_VIDEO_ENCODE_DPB_BIT_KHR{0x00008000};
inline constexpr VkBufferUsageFlags VK_BUFFER_USAGE_VIDEO_ENCODE_DST_BIT_KHR{0x00008000};
inline constexpr VkBufferUsageFlags VK_BUFFER_USAGE_VIDEO_ENCODE_SRC_BIT_KHR{0x00010000};
inline constexpr VkPipelineStageFlags2 VK_PIPELINE_STAGE_2_VIDEO_ENCODE_BIT_KHR{0x08000000ULL};
// Bit 37, and bit 38 on the next line: they fit only the 64-bit access flags of the
// synchronization2 barriers, not the older 32-bit masks.
inline constexpr VkAccessFlags2 VK_ACCESS_2_VIDEO_ENCODE_READ_BIT_KHR{0x2000000000ULL};
inline constexpr VkAccessFlags2 VK_ACCESS_2_VIDEO_ENCODE_WRITE_BIT_KHR{0x4000000000ULL};
inline constexpr VkVideoCodingControlFlagsKHR VK_VIDEO_CODING_CONTROL_ENCODE_RATE_CONTROL_BIT_KHR{0x00000002};
inline constexpr VkVideoCodingControlFlagsKHR VK_VIDEO_CODING_CONTROL_ENCODE_QUALITY_LEVEL_BIT_KHR{0x00000004};

using VkVideoEncodeFlagsKHR = VkFlags;
using VkVideoEncodeCapabilityFlagsKHR = VkFlags;
using VkVideoEncodeRateControlModeFlagsKHR = VkFlags;
using VkVideoEncodeFeedbackFlagsKHR = VkFlags;
using VkVideoEncodeRateControlFlagsKHR = VkFlags;

// One of these is selected in the rate control record, while the capabilities report the supported
// ones as a mask.
enum VkVideoEncodeRateControlModeFlagBitsKHR
{
	// Zero is no bit, so support for it cannot be tested with a mask; it leaves the choice to the
	// implementation.
	VK_VIDEO_ENCODE_RATE_CONTROL_MODE_DEFAULT_KHR = 0,
	VK_VIDEO_ENCODE_RATE_CONTROL_MODE_DISABLED_BIT_KHR = 0x00000001,
	VK_VIDEO_ENCODE_RATE_CONTROL_MODE_CBR_BIT_KHR = 0x00000002,
	VK_VIDEO_ENCODE_RATE_CONTROL_MODE_VBR_BIT_KHR = 0x00000004,
	// Not a mode: it makes the enum span the 32-bit range, which keeps its size at 4 bytes as the
	// layout checks below expect.
	VK_VIDEO_ENCODE_RATE_CONTROL_MODE_FLAG_BITS_MAX_ENUM_KHR = 0x7FFFFFFF
};

// Query results come back in ascending bit order: asking for the offset and the bytes written
// yields the offset first, then the byte count.
inline constexpr VkVideoEncodeFeedbackFlagsKHR VK_VIDEO_ENCODE_FEEDBACK_BITSTREAM_BUFFER_OFFSET_BIT_KHR{0x00000001};
inline constexpr VkVideoEncodeFeedbackFlagsKHR VK_VIDEO_ENCODE_FEEDBACK_BITSTREAM_BYTES_WRITTEN_BIT_KHR{0x00000002};
inline constexpr VkVideoEncodeFeedbackFlagsKHR VK_VIDEO_ENCODE_FEEDBACK_BITSTREAM_HAS_OVERRIDES_BIT_KHR{0x00000004};

// One encode operation: the source picture, the reference slots it may read, the slot that
// receives the reconstruction, and the buffer range for the bitstream.
struct VkVideoEncodeInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	VkVideoEncodeFlagsKHR flags;
	VkBuffer dstBuffer;
	VkDeviceSize dstBufferOffset;
	// The room available, not the amount produced; the real byte count comes from the feedback
	// query.
	VkDeviceSize dstBufferRange;
	// Embedded by value: its 48 bytes run from offset 48 to 96, where the next pointer starts.
	VkVideoPictureResourceInfoKHR srcPictureResource;
	const VkVideoReferenceSlotInfoKHR * pSetupReferenceSlot;
	uint32_t referenceSlotCount;
	const VkVideoReferenceSlotInfoKHR * pReferenceSlots;
	// Bytes the application adds to the picture's data itself, such as headers, so that rate
	// control can count them.
	uint32_t precedingExternallyEncodedBytes;
};

// Filled in by the driver, hence the non-const pNext; the records the application fills in have a
// const one.
struct VkVideoEncodeCapabilitiesKHR
{
	VkStructureType sType;
	void * pNext;
	VkVideoEncodeCapabilityFlagsKHR flags;
	VkVideoEncodeRateControlModeFlagsKHR rateControlModes;
	uint32_t maxRateControlLayers;
	uint64_t maxBitrate;
	uint32_t maxQualityLevels;
	// The block size in which the encoder reads its input, which may be coarser than one pixel.
	VkExtent2D encodeInputPictureGranularity;
	VkVideoEncodeFeedbackFlagsKHR supportedEncodeFeedbackFlags;
};

// Chained to the creation of a query pool; the pool then returns just the values whose bits are
// set here.
struct VkQueryPoolVideoEncodeFeedbackCreateInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	VkVideoEncodeFeedbackFlagsKHR encodeFeedbackFlags;
};

struct VkVideoEncodeRateControlLayerInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	// In bits per second, as is maxBitrate. Constant bit rate requires the two to be equal.
	uint64_t averageBitrate;
	uint64_t maxBitrate;
	// A fraction, so that broadcast rates stay exact: 30000 / 1001 is about 29.97 frames per
	// second.
	uint32_t frameRateNumerator;
	uint32_t frameRateDenominator;
};

struct VkVideoEncodeRateControlInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	VkVideoEncodeRateControlFlagsKHR flags;
	VkVideoEncodeRateControlModeFlagBitsKHR rateControlMode;
	uint32_t layerCount;
	const VkVideoEncodeRateControlLayerInfoKHR * pLayers;
	// The buffer is given as a duration: 1000 ms at 5 000 000 bits per second stands for 5 000 000
	// bits. The initial fullness below cannot exceed it.
	uint32_t virtualBufferSizeInMs;
	uint32_t initialVirtualBufferSizeInMs;
};

// Asks for the parameter sets as encoded bytes. The function follows the usual two-call pattern: a
// null data pointer returns the size, a second call fills the buffer.
struct VkVideoEncodeSessionParametersGetInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	VkVideoSessionParametersKHR videoSessionParameters;
};

struct VkVideoEncodeSessionParametersFeedbackInfoKHR
{
	VkStructureType sType;
	void * pNext;
	// True when the driver changed parameters that the application supplied; the bytes it returns
	// then differ from an encoding of the application's own values.
	VkBool32 hasOverrides;
};

using PFN_vkGetEncodedVideoSessionParametersKHR = VkResult (VKAPI_PTR *) (VkDevice device, const VkVideoEncodeSessionParametersGetInfoKHR * pVideoSessionParametersInfo,
	VkVideoEncodeSessionParametersFeedbackInfoKHR * pFeedbackInfo, size_t * pDataSize, void * pData);
using PFN_vkCmdEncodeVideoKHR = void (VKAPI_PTR *) (VkCommandBuffer commandBuffer, const VkVideoEncodeInfoKHR * pEncodeInfo);

/* VK_KHR_video_encode_h265. */

#define VK_KHR_video_encode_h265 1
#define VK_KHR_VIDEO_ENCODE_H265_SPEC_VERSION 14
#define VK_KHR_VIDEO_ENCODE_H265_EXTENSION_NAME "VK_KHR_video_encode_h265"

// The same numbering as above, for extension 40: 39 × 1000 gives the base 1000039000.
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_CAPABILITIES_KHR{static_cast< VkStructureType >(1000039000)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_CREATE_INFO_KHR{static_cast< VkStructureType >(1000039001)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_ADD_INFO_KHR{static_cast< VkStructureType >(1000039002)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_PICTURE_INFO_KHR{static_cast< VkStructureType >(1000039003)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_DPB_SLOT_INFO_KHR{static_cast< VkStructureType >(1000039004)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_NALU_SLICE_SEGMENT_INFO_KHR{static_cast< VkStructureType >(1000039005)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_PROFILE_INFO_KHR{static_cast< VkStructureType >(1000039007)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_RATE_CONTROL_INFO_KHR{static_cast< VkStructureType >(1000039009)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_RATE_CONTROL_LAYER_INFO_KHR{static_cast< VkStructureType >(1000039010)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_CREATE_INFO_KHR{static_cast< VkStructureType >(1000039011)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_GET_INFO_KHR{static_cast< VkStructureType >(1000039013)};
inline constexpr auto VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_FEEDBACK_INFO_KHR{static_cast< VkStructureType >(1000039014)};

// Bit 17 of the codec operation mask, which selects H.265 encoding in a video profile and in the
// operations a queue family reports.
inline constexpr VkVideoCodecOperationFlagBitsKHR VK_VIDEO_CODEC_OPERATION_ENCODE_H265_BIT_KHR{static_cast< VkVideoCodecOperationFlagBitsKHR >(0x00020000)};

using VkVideoEncodeH265CapabilityFlagsKHR = VkFlags;
using VkVideoEncodeH265StdFlagsKHR = VkFlags;
using VkVideoEncodeH265CtbSizeFlagsKHR = VkFlags;
using VkVideoEncodeH265TransformBlockSizeFlagsKHR = VkFlags;
using VkVideoEncodeH265RateControlFlagsKHR = VkFlags;

inline constexpr VkVideoEncodeH265StdFlagsKHR VK_VIDEO_ENCODE_H265_STD_SAMPLE_ADAPTIVE_OFFSET_ENABLED_FLAG_SET_BIT_KHR{0x00000002};

// The bit position n stands for a size of 16 << n: 64 is bit 2, value 4. A device reporting 0x6
// supports 32 and 64 but not 16.
inline constexpr VkVideoEncodeH265CtbSizeFlagsKHR VK_VIDEO_ENCODE_H265_CTB_SIZE_16_BIT_KHR{0x00000001};
inline constexpr VkVideoEncodeH265CtbSizeFlagsKHR VK_VIDEO_ENCODE_H265_CTB_SIZE_32_BIT_KHR{0x00000002};
inline constexpr VkVideoEncodeH265CtbSizeFlagsKHR VK_VIDEO_ENCODE_H265_CTB_SIZE_64_BIT_KHR{0x00000004};

// Here the scale starts at 4, so bit n stands for 4 << n and 32 is bit 3. The same number means
// another size than in the coding tree masks above.
inline constexpr VkVideoEncodeH265TransformBlockSizeFlagsKHR VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_4_BIT_KHR{0x00000001};
inline constexpr VkVideoEncodeH265TransformBlockSizeFlagsKHR VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_8_BIT_KHR{0x00000002};
inline constexpr VkVideoEncodeH265TransformBlockSizeFlagsKHR VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_16_BIT_KHR{0x00000004};
inline constexpr VkVideoEncodeH265TransformBlockSizeFlagsKHR VK_VIDEO_ENCODE_H265_TRANSFORM_BLOCK_SIZE_32_BIT_KHR{0x00000008};

// Hints about the picture structure, to be kept consistent with the GOP members of the H.265 rate
// control record.
inline constexpr VkVideoEncodeH265RateControlFlagsKHR VK_VIDEO_ENCODE_H265_RATE_CONTROL_ATTEMPT_HRD_COMPLIANCE_BIT_KHR{0x00000001};
inline constexpr VkVideoEncodeH265RateControlFlagsKHR VK_VIDEO_ENCODE_H265_RATE_CONTROL_REGULAR_GOP_BIT_KHR{0x00000002};
inline constexpr VkVideoEncodeH265RateControlFlagsKHR VK_VIDEO_ENCODE_H265_RATE_CONTROL_REFERENCE_PATTERN_FLAT_BIT_KHR{0x00000004};
inline constexpr VkVideoEncodeH265RateControlFlagsKHR VK_VIDEO_ENCODE_H265_RATE_CONTROL_REFERENCE_PATTERN_DYADIC_BIT_KHR{0x00000008};
inline constexpr VkVideoEncodeH265RateControlFlagsKHR VK_VIDEO_ENCODE_H265_RATE_CONTROL_TEMPORAL_SUB_LAYER_PATTERN_DYADIC_BIT_KHR{0x00000010};

// Chained behind the general encode capabilities and filled in by the driver; it bounds the
// slices, tiles, block sizes, references and quantiser values to use.
struct VkVideoEncodeH265CapabilitiesKHR
{
	VkStructureType sType;
	void * pNext;
	VkVideoEncodeH265CapabilityFlagsKHR flags;
	StdVideoH265LevelIdc maxLevelIdc;
	uint32_t maxSliceSegmentCount;
	VkExtent2D maxTiles;
	VkVideoEncodeH265CtbSizeFlagsKHR ctbSizes;
	VkVideoEncodeH265TransformBlockSizeFlagsKHR transformBlockSizes;
	uint32_t maxPPictureL0ReferenceCount;
	uint32_t maxBPictureL0ReferenceCount;
	uint32_t maxL1ReferenceCount;
	uint32_t maxSubLayerCount;
	VkBool32 expectDyadicTemporalSubLayerPattern;
	// Signed, like maxQp: the lower bound can be below zero for higher bit depths.
	int32_t minQp;
	int32_t maxQp;
	VkBool32 prefersGopRemainingFrames;
	VkBool32 requiresGopRemainingFrames;
	VkVideoEncodeH265StdFlagsKHR stdSyntaxFlags;
};

// Three counted arrays, each count directly before its pointer. A count of 0 leaves that kind of
// parameter set out.
struct VkVideoEncodeH265SessionParametersAddInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	uint32_t stdVPSCount;
	const StdVideoH265VideoParameterSet * pStdVPSs;
	uint32_t stdSPSCount;
	const StdVideoH265SequenceParameterSet * pStdSPSs;
	uint32_t stdPPSCount;
	const StdVideoH265PictureParameterSet * pStdPPSs;
};

// The three maxima fix the capacity of the object at creation, including sets added later; the
// optional add record supplies the initial ones.
struct VkVideoEncodeH265SessionParametersCreateInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	uint32_t maxStdVPSCount;
	uint32_t maxStdSPSCount;
	uint32_t maxStdPPSCount;
	const VkVideoEncodeH265SessionParametersAddInfoKHR * pParametersAddInfo;
};

struct VkVideoEncodeH265SessionParametersGetInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	// The three switches choose which sets are returned, and the identifiers below say which one
	// of each kind.
	VkBool32 writeStdVPS;
	VkBool32 writeStdSPS;
	VkBool32 writeStdPPS;
	uint32_t stdVPSId;
	uint32_t stdSPSId;
	uint32_t stdPPSId;
};

struct VkVideoEncodeH265SessionParametersFeedbackInfoKHR
{
	VkStructureType sType;
	void * pNext;
	// One answer per kind, where the general record has a single one for the whole request.
	VkBool32 hasStdVPSOverrides;
	VkBool32 hasStdSPSOverrides;
	VkBool32 hasStdPPSOverrides;
};

struct VkVideoEncodeH265NaluSliceSegmentInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	// Takes effect only with rate control disabled and has to be 0 in the other modes; its range
	// is minQp to maxQp of the capabilities.
	int32_t constantQp;
	const StdVideoEncodeH265SliceSegmentHeader * pStdSliceSegmentHeader;
};

// Joins the picture description with its slice segments; it is chained to the general encode
// record.
struct VkVideoEncodeH265PictureInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	uint32_t naluSliceSegmentEntryCount;
	const VkVideoEncodeH265NaluSliceSegmentInfoKHR * pNaluSliceSegmentEntries;
	const StdVideoEncodeH265PictureInfo * pStdPictureInfo;
};

// Chained to a reference slot, so that each slot carries the description of the picture it holds.
struct VkVideoEncodeH265DpbSlotInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	const StdVideoEncodeH265ReferenceInfo * pStdReferenceInfo;
};

// Part of the video profile; the profile used for the capability query, the session and its images
// has to match.
struct VkVideoEncodeH265ProfileInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	StdVideoH265ProfileIdc stdProfileIdc;
};

struct VkVideoEncodeH265RateControlInfoKHR
{
	VkStructureType sType;
	const void * pNext;
	VkVideoEncodeH265RateControlFlagsKHR flags;
	uint32_t gopFrameCount;
	// Counted in frames like gopFrameCount: a GOP of 30 with a period of 60 makes every second GOP
	// start with an IDR picture.
	uint32_t idrPeriod;
	uint32_t consecutiveBFrameCount;
	uint32_t subLayerCount;
};

#endif

/* The layouts the drivers read, as the registry publishes them for 64-bit targets (also a check of a newer header). */
namespace Ovl::Vulkan::VideoEncodeLayout
{
	// The offsets below count 8 bytes for a pointer, so a 32-bit build stops here with a readable
	// message instead of a list of failed sizes.
	static_assert(sizeof(void *) == 8, "The video-encode layouts are checked for 64-bit targets.");

	// 8 bytes of masks, 2 of denominators and 90 per list (15 + 15 + 30 + 30) make 190. The offset
	// checks complement the total size, which alone would miss members that changed places.
	static_assert(sizeof(StdVideoEncodeH265WeightTable) == 190);
	static_assert(offsetof(StdVideoEncodeH265WeightTable, delta_chroma_weight_l0) == 40 && offsetof(StdVideoEncodeH265WeightTable, delta_chroma_offset_l1) == 160);
	static_assert(sizeof(StdVideoEncodeH265SliceSegmentHeaderFlags) == 4 && sizeof(StdVideoEncodeH265PictureInfoFlags) == 4);
	static_assert(sizeof(StdVideoEncodeH265ReferenceListsInfoFlags) == 4 && sizeof(StdVideoEncodeH265ReferenceInfoFlags) == 4);
	static_assert(sizeof(StdVideoEncodeH265SliceSegmentHeader) == 32);
	static_assert(offsetof(StdVideoEncodeH265SliceSegmentHeader, slice_type) == 4 && offsetof(StdVideoEncodeH265SliceSegmentHeader, MaxNumMergeCand) == 13);
	static_assert(offsetof(StdVideoEncodeH265SliceSegmentHeader, slice_qp_delta) == 21 && offsetof(StdVideoEncodeH265SliceSegmentHeader, pWeightTable) == 24);
	// 4 + 2 + 4 × 15 = 66, rounded up to 68 by the 4-byte alignment of the flags. The lists start
	// at 6, 21, 36 and 51.
	static_assert(sizeof(StdVideoEncodeH265ReferenceListsInfo) == 68);
	static_assert(offsetof(StdVideoEncodeH265ReferenceListsInfo, RefPicList0) == 6 && offsetof(StdVideoEncodeH265ReferenceListsInfo, RefPicList1) == 21);
	static_assert(offsetof(StdVideoEncodeH265ReferenceListsInfo, list_entry_l1) == 51);
	// 50 bytes, the 2-byte mask, then two arrays of 48: 52 + 96 = 148.
	static_assert(sizeof(StdVideoEncodeH265LongTermRefPics) == 148 && offsetof(StdVideoEncodeH265LongTermRefPics, used_by_curr_pic_lt_flag) == 50);
	static_assert(sizeof(StdVideoEncodeH265PictureInfo) == 48);
	static_assert(offsetof(StdVideoEncodeH265PictureInfo, pic_type) == 4 && offsetof(StdVideoEncodeH265PictureInfo, short_term_ref_pic_set_idx) == 11);
	static_assert(offsetof(StdVideoEncodeH265PictureInfo, PicOrderCntVal) == 12 && offsetof(StdVideoEncodeH265PictureInfo, TemporalId) == 16);
	static_assert(offsetof(StdVideoEncodeH265PictureInfo, pRefLists) == 24 && offsetof(StdVideoEncodeH265PictureInfo, pLongTermRefPics) == 40);
	// The members end at byte 13; alignment to 4 brings the size to 16.
	static_assert(sizeof(StdVideoEncodeH265ReferenceInfo) == 16 && offsetof(StdVideoEncodeH265ReferenceInfo, PicOrderCntVal) == 8);

	// The last member ends at 124, and the 8-byte alignment of the pointers pads the record to
	// 128.
	static_assert(sizeof(VkVideoEncodeInfoKHR) == 128);
	static_assert(offsetof(VkVideoEncodeInfoKHR, dstBuffer) == 24 && offsetof(VkVideoEncodeInfoKHR, dstBufferRange) == 40);
	static_assert(offsetof(VkVideoEncodeInfoKHR, srcPictureResource) == 48 && offsetof(VkVideoEncodeInfoKHR, pSetupReferenceSlot) == 96);
	static_assert(offsetof(VkVideoEncodeInfoKHR, pReferenceSlots) == 112 && offsetof(VkVideoEncodeInfoKHR, precedingExternallyEncodedBytes) == 120);
	static_assert(sizeof(VkVideoEncodeCapabilitiesKHR) == 56);
	// The three 32-bit members from offset 16 end at 28, so 4 bytes of padding precede the 64-bit
	// bit rate at 32.
	static_assert(offsetof(VkVideoEncodeCapabilitiesKHR, maxBitrate) == 32 && offsetof(VkVideoEncodeCapabilitiesKHR, supportedEncodeFeedbackFlags) == 52);
	static_assert(sizeof(VkQueryPoolVideoEncodeFeedbackCreateInfoKHR) == 24);
	static_assert(sizeof(VkVideoEncodeRateControlLayerInfoKHR) == 40 && offsetof(VkVideoEncodeRateControlLayerInfoKHR, frameRateDenominator) == 36);
	static_assert(sizeof(VkVideoEncodeRateControlInfoKHR) == 48);
	static_assert(offsetof(VkVideoEncodeRateControlInfoKHR, pLayers) == 32 && offsetof(VkVideoEncodeRateControlInfoKHR, initialVirtualBufferSizeInMs) == 44);
	static_assert(sizeof(VkVideoEncodeSessionParametersGetInfoKHR) == 24 && sizeof(VkVideoEncodeSessionParametersFeedbackInfoKHR) == 24);

	// stdSyntaxFlags ends at 84, which is padded to 88.
	static_assert(sizeof(VkVideoEncodeH265CapabilitiesKHR) == 88);
	static_assert(offsetof(VkVideoEncodeH265CapabilitiesKHR, maxTiles) == 28 && offsetof(VkVideoEncodeH265CapabilitiesKHR, ctbSizes) == 36);
	static_assert(offsetof(VkVideoEncodeH265CapabilitiesKHR, transformBlockSizes) == 40 && offsetof(VkVideoEncodeH265CapabilitiesKHR, stdSyntaxFlags) == 80);
	static_assert(sizeof(VkVideoEncodeH265SessionParametersAddInfoKHR) == 64 && offsetof(VkVideoEncodeH265SessionParametersAddInfoKHR, pStdPPSs) == 56);
	// The three counts end at 28 and the pointer needs a multiple of 8, hence 32.
	static_assert(sizeof(VkVideoEncodeH265SessionParametersCreateInfoKHR) == 40 && offsetof(VkVideoEncodeH265SessionParametersCreateInfoKHR, pParametersAddInfo) == 32);
	static_assert(sizeof(VkVideoEncodeH265SessionParametersGetInfoKHR) == 40 && offsetof(VkVideoEncodeH265SessionParametersGetInfoKHR, stdPPSId) == 36);
	static_assert(sizeof(VkVideoEncodeH265SessionParametersFeedbackInfoKHR) == 32 && offsetof(VkVideoEncodeH265SessionParametersFeedbackInfoKHR, hasStdPPSOverrides) == 24);
	static_assert(sizeof(VkVideoEncodeH265NaluSliceSegmentInfoKHR) == 32 && offsetof(VkVideoEncodeH265NaluSliceSegmentInfoKHR, pStdSliceSegmentHeader) == 24);
	static_assert(sizeof(VkVideoEncodeH265PictureInfoKHR) == 40 && offsetof(VkVideoEncodeH265PictureInfoKHR, pStdPictureInfo) == 32);
	static_assert(sizeof(VkVideoEncodeH265DpbSlotInfoKHR) == 24 && sizeof(VkVideoEncodeH265ProfileInfoKHR) == 24);
	// Five 32-bit members from offset 16 end at 36, padded to 40.
	static_assert(sizeof(VkVideoEncodeH265RateControlInfoKHR) == 40 && offsetof(VkVideoEncodeH265RateControlInfoKHR, subLayerCount) == 32);

	/* The common H.265 records of the installed standard header, as the 1.0.0 encode records expect them. */
	static_assert(sizeof(StdVideoH265ProfileTierLevel) == 12 && sizeof(StdVideoH265DecPicBufMgr) == 44);
	// These records come from the installed header in either case, so a failure here points at
	// that header and not at the declarations above.
	static_assert(sizeof(StdVideoH265VideoParameterSet) == 48 && offsetof(StdVideoH265VideoParameterSet, pProfileTierLevel) == 40);
	static_assert(sizeof(StdVideoH265SequenceParameterSet) == 112);
	static_assert(offsetof(StdVideoH265SequenceParameterSet, conf_win_left_offset) == 40 && offsetof(StdVideoH265SequenceParameterSet, pSequenceParameterSetVui) == 96);
	static_assert(sizeof(StdVideoH265SequenceParameterSetVui) == 56 && offsetof(StdVideoH265SequenceParameterSetVui, vui_time_scale) == 32);
	static_assert(sizeof(StdVideoH265PictureParameterSet) == 144 && offsetof(StdVideoH265PictureParameterSet, pScalingLists) == 128);
	static_assert(sizeof(StdVideoH265ShortTermRefPicSet) == 88 && offsetof(StdVideoH265ShortTermRefPicSet, delta_poc_s0_minus1) == 24);
}
