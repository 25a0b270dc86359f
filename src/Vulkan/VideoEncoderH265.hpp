#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <volk.h>

#include "Vulkan/VideoEncodeH265Declarations.hpp"
#include "Vulkan/VideoEncoderInterface.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class Device;
	class Image;

	/**
	 * @brief The hardware H.265 (HEVC) encoder of a device with Vulkan Video encode: NV12 planes in, an Annex-B stream
	 * out, the parameter sets first. Every picture is one slice segment; the first of each IDR period is an IDR picture,
	 * the others P pictures referencing the picture before; two DPB slots alternate; variable bitrate, one layer.
	 * @note One thread at a time. Each frame is copied, encoded and read back before encodeFrame() returns.
	 */
	class VideoEncoderH265 final : public VideoEncoderInterface
	{
		public:

			static constexpr auto ClassId{"VideoEncoderH265"};
			static constexpr auto TracerTag{ClassId};

			using Settings = VideoEncodeSettings;

			/** @brief Decoded-picture-buffer slots: the picture being reconstructed and its reference. */
			static constexpr uint32_t DpbSlotCount{2};
			/** @brief Enumerations of the session's memory requirements while the driver answers VK_INCOMPLETE. */
			static constexpr uint32_t MemoryRequirementAttempts{8};
			/** @brief Queue families read for the query-result-status capability. */
			static constexpr uint32_t MaxQueueFamilies{8};

			/** @brief Gives the entry point of that name, or null (the default asks the device, and the instance for the capability query). */
			using EntryPointResolver = std::function< PFN_vkVoidFunction (const char * name) >;

			/** @brief The eleven device entry points of Vulkan Video and the capability query. */
			struct EntryPoints
			{
				PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR getPhysicalDeviceVideoCapabilities{nullptr};
				PFN_vkCreateVideoSessionKHR createVideoSession{nullptr};
				PFN_vkDestroyVideoSessionKHR destroyVideoSession{nullptr};
				PFN_vkGetVideoSessionMemoryRequirementsKHR getVideoSessionMemoryRequirements{nullptr};
				PFN_vkBindVideoSessionMemoryKHR bindVideoSessionMemory{nullptr};
				PFN_vkCreateVideoSessionParametersKHR createVideoSessionParameters{nullptr};
				PFN_vkDestroyVideoSessionParametersKHR destroyVideoSessionParameters{nullptr};
				PFN_vkGetEncodedVideoSessionParametersKHR getEncodedVideoSessionParameters{nullptr};
				PFN_vkCmdBeginVideoCodingKHR cmdBeginVideoCoding{nullptr};
				PFN_vkCmdEndVideoCodingKHR cmdEndVideoCoding{nullptr};
				PFN_vkCmdControlVideoCodingKHR cmdControlVideoCoding{nullptr};
				PFN_vkCmdEncodeVideoKHR cmdEncodeVideo{nullptr};
			};

			/** @brief The Main, 4:2:0, 8-bit H.265 encode profile and its one-profile list (fill() sets and chains them). */
			struct ProfileRecords
			{
				VkVideoEncodeH265ProfileInfoKHR codec{};
				VkVideoProfileInfoKHR profile{};
				VkVideoProfileListInfoKHR list{};

				void fill () noexcept;
			};

			/** @brief The records a capability query fills, chained video, encode, H.265 (link() sets the chain). */
			struct CapabilityRecords
			{
				VkVideoEncodeH265CapabilitiesKHR codec{};
				VkVideoEncodeCapabilitiesKHR encode{};
				VkVideoCapabilitiesKHR video{};

				void link () noexcept;
			};

			/* The decisions, as plain values. */

			/** @brief Coding-tree and maximum transform block sizes, as base-2 logarithms. */
			struct BlockSizes
			{
				uint32_t log2CodingTreeBlock{5};
				uint32_t log2MaxTransformBlock{5};

				bool operator== (const BlockSizes & other) const noexcept = default;
			};

			/** @brief The standard parameter-set records; the VPS and SPS point at the others (link() sets the pointers). */
			struct ParameterSetRecords
			{
				StdVideoH265ProfileTierLevel profileTierLevel{};
				StdVideoH265DecPicBufMgr decPicBufMgr{};
				StdVideoH265SequenceParameterSetVui vui{};
				StdVideoH265VideoParameterSet vps{};
				StdVideoH265SequenceParameterSet sps{};
				StdVideoH265PictureParameterSet pps{};

				void link () noexcept;
			};

			/** @brief The rate-control record with its layer and H.265 parts (link() chains them). */
			struct RateControlRecords
			{
				VkVideoEncodeRateControlLayerInfoKHR layer{};
				VkVideoEncodeH265RateControlInfoKHR codec{};
				VkVideoEncodeRateControlInfoKHR info{};

				void link () noexcept;
			};

			/** @brief Where the encoder stands in its stream. */
			struct PictureSchedule
			{
				uint64_t encodedPictures{0};
				/** @brief 0 for the IDR picture. */
				uint32_t periodIndex{0};
				/** @brief The DPB layer that receives the next reconstructed picture. */
				uint32_t setupSlot{0};

				bool operator== (const PictureSchedule & other) const noexcept = default;
			};

			/** @brief What the next picture is. */
			struct PicturePlan
			{
				bool keyFrame{true};
				StdVideoH265PictureType pictureType{STD_VIDEO_H265_PICTURE_TYPE_IDR};
				int32_t pictureOrderCount{0};
				uint32_t setupSlot{0};
				/** @brief The slot a P picture references (the other layer); none for an IDR picture. */
				std::optional< uint32_t > referenceSlot;
				StdVideoH265PictureType referenceType{STD_VIDEO_H265_PICTURE_TYPE_IDR};
				int32_t referenceOrderCount{0};
			};

			/** @brief The standard picture records of one encode (link() sets the pointers, the reference ones for a P picture). */
			struct PictureRecords
			{
				StdVideoEncodeH265ReferenceInfo setupInfo{};
				StdVideoEncodeH265ReferenceInfo referenceInfo{};
				StdVideoH265ShortTermRefPicSet shortTermSet{};
				StdVideoEncodeH265ReferenceListsInfo referenceLists{};
				StdVideoEncodeH265SliceSegmentHeader sliceHeader{};
				StdVideoEncodeH265PictureInfo pictureInfo{};

				void link (bool hasReference) noexcept;
			};

			/** @brief The encode-feedback query's answer. */
			struct EncodeFeedback
			{
				uint32_t offset{0};
				uint32_t bytes{0};
				/** @brief Read only when the queue family reports query result status. */
				int32_t status{1};
			};

			/**
			 * @brief CTB 32 when offered, else 64, else 16; the largest offered transform block of 32, 16, 8, 4 (at most 16
			 * with CTB 16), with 4 offered. Traces the refusal and returns false, or traces nothing and fills the sizes.
			 */
			static bool chooseBlockSizes (VkVideoEncodeH265CtbSizeFlagsKHR ctbSizes, VkVideoEncodeH265TransformBlockSizeFlagsKHR transformBlockSizes, BlockSizes & sizes);

			/** @brief The VPS, SPS, PPS, VUI and their records for frames of the settings (Main, level 5.1, BT.709 limited range). */
			static void fillParameterSets (const Settings & settings, const BlockSizes & sizes, bool sampleAdaptiveOffset, ParameterSetRecords & records) noexcept;

			/** @brief Variable bitrate, one layer, a regular GOP of the IDR period. */
			static void fillRateControl (const Settings & settings, RateControlRecords & records) noexcept;

			/** @brief The picture the schedule encodes next. */
			[[nodiscard]]
			static PicturePlan planPicture (const PictureSchedule & schedule) noexcept;

			/** @brief The schedule after a picture is encoded: the period restarts at the IDR period (every picture with 0 or 1). */
			[[nodiscard]]
			static PictureSchedule nextPicture (const PictureSchedule & schedule, uint32_t idrPeriod) noexcept;

			/** @brief The standard picture records of the plan. */
			static void fillPictureRecords (const PicturePlan & plan, PictureRecords & records) noexcept;

			/** @brief (width × height × 3 / 2 + 1 MiB) rounded up to 4096 bytes. */
			[[nodiscard]]
			static VkDeviceSize bitstreamBufferSize (uint32_t width, uint32_t height) noexcept;

			/** @brief The first allowed device-local type, else the last allowed type; none when no type is allowed. */
			[[nodiscard]]
			static std::optional< uint32_t > chooseMemoryType (uint32_t typeBits, const VkPhysicalDeviceMemoryProperties & properties) noexcept;

			/**
			 * @brief Takes the encoded bytes the feedback points at out of the mapped bitstream and advances the schedule.
			 * @return false, traced, for a failed status (with status support) or a range outside the bitstream: the output
			 * and the schedule are left as they are.
			 */
			static bool takeEncodedPicture (const EncodeFeedback & feedback, bool statusSupported, std::span< const uint8_t > bitstream, uint32_t idrPeriod, PictureSchedule & schedule,
				std::vector< uint8_t > & output);

			/** @brief An encoder on the device; nothing is created until create(). */
			explicit VideoEncoderH265 (std::shared_ptr< Device > device) noexcept;

			~VideoEncoderH265 () override;

			VideoEncoderH265 (const VideoEncoderH265 & copy) = delete;
			VideoEncoderH265 (VideoEncoderH265 && other) = delete;
			VideoEncoderH265 & operator= (const VideoEncoderH265 & copy) = delete;
			VideoEncoderH265 & operator= (VideoEncoderH265 && other) = delete;

			/**
			 * @copydoc VideoEncoderInterface::create
			 * @note Refused, traced "The device has no H.265 video-encode support !", unless the device has a video-encode
			 * queue with the video extensions; refused for a zero or odd size.
			 */
			bool create (const Settings & settings) override;

			/** @copydoc VideoEncoderInterface::destroy */
			void destroy () noexcept override;

			/** @copydoc VideoEncoderInterface::encodeFrame */
			bool encodeFrame (const Image & luma, const Image & chroma, std::vector< uint8_t > & output, bool & keyFrame) override;

			/** @copydoc VideoEncoderInterface::encodedParameterSets */
			[[nodiscard]]
			const std::vector< uint8_t > & encodedParameterSets () const noexcept override { return m_parameterSets; }

			/* The steps of create(), each traced on failure; the tests run them on devices without video encode. */

			/** @brief Replaces the entry-point lookup of resolveEntryPoints(); call before create(). */
			void setEntryPointResolver (EntryPointResolver resolver) noexcept { m_resolver = std::move(resolver); }

			/**
			 * @brief Everything create() does before the codec capabilities: the size check, the settings, the entry points,
			 * the profile records, the families' copy and query-result-status capabilities. False, traced, on a failure.
			 */
			bool prepare (const Settings & settings);

			/** @brief Looks up the eleven device entry points and the capability query; false, traced, when one of the eleven is missing. */
			bool resolveEntryPoints ();

			/** @brief Reads the H.265 encode capabilities and chooses the block sizes and SAO; false, traced, when the query fails or no size fits. */
			bool queryCodecCapabilities ();

			/** @brief Creates the video session and binds its memory; false, traced, with what was made left for destroy(). */
			bool createSession ();

			/** @brief Creates the session parameters from the records and reads back the driver's VPS, SPS and PPS bytes; false, traced. */
			bool createSessionParameters ();

			/** @brief Creates the source and DPB pictures, their views, the bounce and bitstream buffers and the feedback query pool; false, traced. */
			bool createPictures ();

			/* State. */

			[[nodiscard]]
			const BlockSizes & blockSizes () const noexcept { return m_blockSizes; }

			[[nodiscard]]
			bool sampleAdaptiveOffset () const noexcept { return m_sampleAdaptiveOffset; }

			[[nodiscard]]
			bool planesHandedOver () const noexcept { return m_planesHandedOver; }

			[[nodiscard]]
			bool queryResultStatusSupported () const noexcept { return m_queryResultStatus; }

			[[nodiscard]]
			const ParameterSetRecords & parameterSetRecords () const noexcept { return m_parameterSetRecords; }

			[[nodiscard]]
			const PictureSchedule & schedule () const noexcept { return m_schedule; }

			[[nodiscard]]
			size_t sessionMemoryCount () const noexcept { return m_sessionMemory.size(); }

			[[nodiscard]]
			VkVideoSessionKHR session () const noexcept { return m_session; }

			[[nodiscard]]
			VkVideoSessionParametersKHR sessionParameters () const noexcept { return m_sessionParameters; }

		private:

			/** @brief The planes, copied into the source picture on the graphics queue, released to the video-encode family. */
			bool recordPlaneUploadWithRelease (const CommandBuffer & commandBuffer) const;

			bool copyPlanes (const Image & luma, const Image & chroma);

			bool recordEncode (const CommandBuffer & commandBuffer, const PicturePlan & plan);

			bool readFeedback (EncodeFeedback & feedback) const;

			uint32_t videoEncodeFamily () const noexcept;

			uint32_t graphicsFamily () const noexcept;

			std::shared_ptr< Device > m_device;
			Settings m_settings{};
			ProfileRecords m_profile{};
			EntryPointResolver m_resolver;
			EntryPoints m_entryPoints{};
			VkVideoSessionKHR m_session{VK_NULL_HANDLE};
			VkVideoSessionParametersKHR m_sessionParameters{VK_NULL_HANDLE};
			std::vector< VkDeviceMemory > m_sessionMemory;
			std::vector< uint8_t > m_parameterSets;
			ParameterSetRecords m_parameterSetRecords{};
			RateControlRecords m_rateControl{};
			std::unique_ptr< Image > m_sourcePicture;
			std::unique_ptr< Image > m_dpbPictures;
			VkImageView m_sourceView{VK_NULL_HANDLE};
			std::array< VkImageView, DpbSlotCount > m_dpbViews{VK_NULL_HANDLE, VK_NULL_HANDLE};
			std::unique_ptr< Buffer > m_bounceBuffer;
			std::unique_ptr< Buffer > m_bitstreamBuffer;
			uint8_t * m_bitstream{nullptr};
			VkQueryPool m_feedbackQueryPool{VK_NULL_HANDLE};
			std::shared_ptr< CommandPool > m_graphicsCommandPool;
			std::shared_ptr< CommandPool > m_encodeCommandPool;
			PictureSchedule m_schedule{};
			BlockSizes m_blockSizes{};
			bool m_rateControlInitialized{false};
			bool m_dpbInitialized{false};
			bool m_planesHandedOver{false};
			bool m_sampleAdaptiveOffset{false};
			bool m_queryResultStatus{false};
	};
}
