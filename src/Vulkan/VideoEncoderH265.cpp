/* The H.265 encoder's set-up and tear-down: entry points, codec capabilities, the video session and its memory, the
 * parameter sets, the pictures and buffers of the session. */

#include "VideoEncoderH265.hpp"

#include <cstring>
#include <string_view>

#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/Queue.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		// The session, its reference pictures, the images and their views all use this format;
		// they have to agree for the pictures to be usable in the session.
		constexpr VkFormat PictureFormat{VK_FORMAT_G8_B8R8_2PLANE_420_UNORM};

		// 64 is the largest CTB that chooseBlockSizes() can pick, so the result holds whole blocks
		// for each choice: 1080 becomes 1088, and 1920 stays as it is. It also covers the
		// 16-aligned coded size written in the SPS.
		constexpr uint32_t
		alignTo64 (uint32_t value) noexcept
		{
			return (value + 63) / 64 * 64;
		}

		constexpr const char *
		yesNo (VkBool32 value) noexcept
		{
			return value != VK_FALSE ? "yes" : "no";
		}

		/* An NV12 picture of the session: 2D, one level, optimal tiling, the profile list chained. */
		std::unique_ptr< Image >
		makePicture (const std::shared_ptr< Device > & device, uint32_t width, uint32_t height, uint32_t layers, VkImageUsageFlags usage, const VkVideoProfileListInfoKHR & profiles)
		{
			VkImageCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
			createInfo.imageType = VK_IMAGE_TYPE_2D;
			createInfo.format = PictureFormat;
			// The same rounding as the session's maxCodedExtent, so an image is never smaller than
			// what the session may code.
			createInfo.extent = {alignTo64(width), alignTo64(height), 1};
			createInfo.mipLevels = 1;
			createInfo.arrayLayers = layers;
			createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
			createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
			createInfo.usage = usage;

			auto picture = std::make_unique< Image >(device, createInfo);
			// Attached ahead of creation, because Vulkan wants the profile list in the create info
			// of an image with video usage. The returned picture does not exist on the device yet:
			// the caller runs createOnHardware() and only then makes views of it.
			picture->setCreateInfoNext(&profiles);

			return picture;
		}

		/* A 2D colour view of one layer of an NV12 picture. */
		VkImageView
		makeLayerView (const Device & device, const Image & picture, uint32_t layer)
		{
			VkImageViewCreateInfo createInfo{};
			createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
			createInfo.image = picture.handle();
			createInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
			createInfo.format = PictureFormat;
			// The colour aspect of a two-plane format covers luma and chroma together, so one view
			// serves the whole picture.
			createInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layer, 1};

			VkImageView view = VK_NULL_HANDLE;

			// Failure is reported as a null handle without a trace; the caller knows which view it
			// was and says so.
			if ( vkCreateImageView(device.handle(), &createInfo, nullptr, &view) != VK_SUCCESS )
			{
				return VK_NULL_HANDLE;
			}

			return view;
		}
	}

	// Stores the device and creates nothing. A null device is accepted here and reported by
	// create().
	VideoEncoderH265::VideoEncoderH265 (std::shared_ptr< Device > device) noexcept
		: m_device{std::move(device)}
	{

	}

	VideoEncoderH265::~VideoEncoderH265 ()
	{
		this->destroy();
	}

	// Reads m_device unchecked, so it may be called only once a device is known to be there, as
	// create() ensures in its first step.
	uint32_t
	VideoEncoderH265::videoEncodeFamily () const noexcept
	{
		return m_device->videoEncodeQueues().familyIndex();
	}

	uint32_t
	VideoEncoderH265::graphicsFamily () const noexcept
	{
		return m_device->graphicsQueues().familyIndex();
	}

	// Builds the whole encoder or nothing: every failure passes through destroy(), which copes
	// with a partly built state. The order is fixed by what each step reads: the capability query
	// needs the profile and entry points from prepare(), the session needs the profile, the
	// session parameters need the session and the chosen block sizes, and the pictures need the
	// profile list.
	bool
	VideoEncoderH265::create (const Settings & settings)
	{
		// Makes a second call valid on a live encoder. It has to precede prepare(), which clears
		// the entry points that destroy() needs to release the old session.
		this->destroy();

		/* Step 1. */
		if ( m_device == nullptr || !m_device->hardwareVideoEncodeReady() )
		{
			TraceError{TracerTag} << "The device has no H.265 video-encode support !";

			return false;
		}

		/* Steps 2 to 6. */
		if ( !this->prepare(settings) )
		{
			this->destroy();

			return false;
		}

		/* Step 7: each step traces its own failure. */
		if ( !this->queryCodecCapabilities() || !this->createSession() || !this->createSessionParameters() || !this->createPictures() )
		{
			this->destroy();

			return false;
		}

		/* Step 8. */
		m_graphicsCommandPool = std::make_shared< CommandPool >(m_device, this->graphicsFamily(), true, true);
		// A Vulkan command pool belongs to one queue family, hence one pool for the graphics side
		// and one for the encode side.
		m_encodeCommandPool = std::make_shared< CommandPool >(m_device, this->videoEncodeFamily(), true, true);

		if ( !m_graphicsCommandPool->createOnHardware() || !m_encodeCommandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the command pools !";

			this->destroy();

			return false;
		}

		// Filled in place in the member, because the records point at one another; a local copy
		// would leave dangling pointers.
		fillRateControl(m_settings, m_rateControl);

		/* Step 9. */
		TraceSuccess{TracerTag} << "H.265 hardware encoder created (" << m_settings.width << "x" << m_settings.height << " @ " << m_settings.frameRate << " FPS, VBR "
			<< m_settings.averageBitrateKbps << "/" << m_settings.maxBitrateKbps << " kbps, IDR every " << m_settings.idrPeriod << " frames).";

		return true;
	}

	// Does the part of the set-up that creates no Vulkan object: it checks the size, stores the
	// settings, looks up the entry points, fills the profile and reads what the encode queue
	// family can do. The last of these ends up in m_planesHandedOver and m_queryResultStatus.
	bool
	VideoEncoderH265::prepare (const Settings & settings)
	{
		/* Step 2: nothing is created for a size the picture formats cannot hold. */
		if ( settings.width == 0 || settings.height == 0 || settings.width % 2 != 0 || settings.height % 2 != 0 )
		{
			TraceError{TracerTag} << "Invalid frame dimensions (must be non-zero and even) !";

			return false;
		}

		/* Step 3. */
		m_settings = settings;

		// Comes before anything that calls a video function, including the destroy functions that
		// tear-down relies on.
		if ( !this->resolveEntryPoints() )
		{
			return false;
		}

		/* Step 4: Main profile, 4:2:0, 8-bit. */
		m_profile.fill();

		/* Steps 5 and 6: the families as the physical device reports them, with their query-result-status capability
		 * (a record of the video extensions, asked only of a device that has them). */
		std::array< VkQueueFamilyQueryResultStatusPropertiesKHR, MaxQueueFamilies > statuses{};
		// Both arrays start zeroed, so a status record that is not chained, or that the driver
		// does not reach, reads as "not supported".
		std::array< VkQueueFamilyProperties2, MaxQueueFamilies > families{};
		const bool videoDevice = m_device->hardwareVideoEncodeReady();

		for ( uint32_t index = 0; index < MaxQueueFamilies; ++index )
		{
			statuses[index].sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_QUERY_RESULT_STATUS_PROPERTIES_KHR;
			families[index].sType = VK_STRUCTURE_TYPE_QUEUE_FAMILY_PROPERTIES_2;
			families[index].pNext = videoDevice ? &statuses[index] : nullptr;
		}

		// Holds the capacity of the array on entry and the number of families written on return,
		// which is why the index tests below compare against it.
		uint32_t familyCount = MaxQueueFamilies;
		vkGetPhysicalDeviceQueueFamilyProperties2(m_device->physicalDevice()->handle(), &familyCount, families.data());

		const uint32_t encodeFamily = this->videoEncodeFamily();
		// Vulkan lets graphics and compute families copy without reporting the transfer bit, so
		// testing that bit alone would miss some that can.
		constexpr VkQueueFlags CopyCapable{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT};

		// A family with only the video-encode bit gives 0, and the planes are handed over; one
		// that also has the transfer bit does its own copy. An index beyond the reported families
		// counts as unable to copy, and the test comes first so the array is not read there.
		m_planesHandedOver = encodeFamily >= familyCount || (families[encodeFamily].queueFamilyProperties.queueFlags & CopyCapable) == 0;

		if ( m_planesHandedOver )
		{
			TraceInfo{TracerTag} << "The video-encode queue family cannot copy: the NV12 planes are uploaded on the graphics queue and handed over by a queue family ownership transfer.";
		}

		// The index is tested before the array is read here too. A missing status only earns a
		// warning, and the set-up goes on.
		m_queryResultStatus = encodeFamily < familyCount && statuses[encodeFamily].queryResultStatusSupport != VK_FALSE;

		if ( !m_queryResultStatus )
		{
			TraceWarning{TracerTag} << "The video-encode queue family reports no query result status: a failed encode cannot be detected.";
		}

		return true;
	}

	// Looks up every video function by name and fails when one is missing, with the capability
	// query as the exception.
	bool
	VideoEncoderH265::resolveEntryPoints ()
	{
		// When m_resolver is set it answers for all names, and the Vulkan loader is not asked.
		const auto resolve = [this] (const char * name) -> PFN_vkVoidFunction {
			if ( m_resolver )
			{
				return m_resolver(name);
			}

			/* The capability query belongs to the instance, every other one to the device. */
			if ( std::string_view{name} == "vkGetPhysicalDeviceVideoCapabilitiesKHR" )
			{
				// vkGetDeviceProcAddr serves functions that act on a device or its children; this
				// one takes a physical device and would come back null.
				return vkGetInstanceProcAddr(m_device->instance().handle(), name);
			}

			return vkGetDeviceProcAddr(m_device->handle(), name);
		};

		auto & points = m_entryPoints;
		// Clears the results of an earlier lookup. If the lookup fails, some pointers stay null,
		// but no session exists at that point of create(), so destroy() does not call them.
		points = {};
		// The cast turns the generic pointer into the real signature. The compiler cannot check
		// the name against the type, so the two must be kept in step on each of these lines.
		points.getPhysicalDeviceVideoCapabilities = reinterpret_cast< PFN_vkGetPhysicalDeviceVideoCapabilitiesKHR >(resolve("vkGetPhysicalDeviceVideoCapabilitiesKHR"));
		points.createVideoSession = reinterpret_cast< PFN_vkCreateVideoSessionKHR >(resolve("vkCreateVideoSessionKHR"));
		points.destroyVideoSession = reinterpret_cast< PFN_vkDestroyVideoSessionKHR >(resolve("vkDestroyVideoSessionKHR"));
		points.getVideoSessionMemoryRequirements = reinterpret_cast< PFN_vkGetVideoSessionMemoryRequirementsKHR >(resolve("vkGetVideoSessionMemoryRequirementsKHR"));
		points.bindVideoSessionMemory = reinterpret_cast< PFN_vkBindVideoSessionMemoryKHR >(resolve("vkBindVideoSessionMemoryKHR"));
		points.createVideoSessionParameters = reinterpret_cast< PFN_vkCreateVideoSessionParametersKHR >(resolve("vkCreateVideoSessionParametersKHR"));
		points.destroyVideoSessionParameters = reinterpret_cast< PFN_vkDestroyVideoSessionParametersKHR >(resolve("vkDestroyVideoSessionParametersKHR"));
		points.getEncodedVideoSessionParameters = reinterpret_cast< PFN_vkGetEncodedVideoSessionParametersKHR >(resolve("vkGetEncodedVideoSessionParametersKHR"));
		points.cmdBeginVideoCoding = reinterpret_cast< PFN_vkCmdBeginVideoCodingKHR >(resolve("vkCmdBeginVideoCodingKHR"));
		points.cmdEndVideoCoding = reinterpret_cast< PFN_vkCmdEndVideoCodingKHR >(resolve("vkCmdEndVideoCodingKHR"));
		points.cmdControlVideoCoding = reinterpret_cast< PFN_vkCmdControlVideoCodingKHR >(resolve("vkCmdControlVideoCodingKHR"));
		points.cmdEncodeVideo = reinterpret_cast< PFN_vkCmdEncodeVideoKHR >(resolve("vkCmdEncodeVideoKHR"));

		/* The capability query is checked where it is used. */
		const bool complete = points.createVideoSession != nullptr && points.destroyVideoSession != nullptr && points.getVideoSessionMemoryRequirements != nullptr &&
			points.bindVideoSessionMemory != nullptr && points.createVideoSessionParameters != nullptr && points.destroyVideoSessionParameters != nullptr &&
			points.getEncodedVideoSessionParameters != nullptr && points.cmdBeginVideoCoding != nullptr && points.cmdEndVideoCoding != nullptr &&
			points.cmdControlVideoCoding != nullptr && points.cmdEncodeVideo != nullptr;

		if ( !complete )
		{
			TraceError{TracerTag} << "Unable to resolve the Vulkan Video entry points !";

			return false;
		}

		return true;
	}

	// Asks the device what it offers for m_profile and keeps just two results, m_blockSizes and
	// m_sampleAdaptiveOffset, which createSessionParameters() turns into SPS fields. The records
	// are local and end with the call.
	bool
	VideoEncoderH265::queryCodecCapabilities ()
	{
		CapabilityRecords capabilities;
		capabilities.link();

		// The null test stands first so that a missing entry point ends in the same error as a
		// failed query instead of a call through null.
		if ( m_entryPoints.getPhysicalDeviceVideoCapabilities == nullptr ||
			m_entryPoints.getPhysicalDeviceVideoCapabilities(m_device->physicalDevice()->handle(), &m_profile.profile, &capabilities.video) != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to query the H.265 encode capabilities !";

			return false;
		}

		const auto & codecCapabilities = capabilities.codec;

		// No trace on this path, since chooseBlockSizes() has already written one.
		if ( !chooseBlockSizes(codecCapabilities.ctbSizes, codecCapabilities.transformBlockSizes, m_blockSizes) )
		{
			return false;
		}

		// Set only when the device says it can encode with the SAO flag on; otherwise the SPS
		// leaves the filter off.
		m_sampleAdaptiveOffset = (codecCapabilities.stdSyntaxFlags & VK_VIDEO_ENCODE_H265_STD_SAMPLE_ADAPTIVE_OFFSET_ENABLED_FLAG_SET_BIT_KHR) != 0;

		// The sizes are kept as log2, so the shift restores them for the message: 5 prints as 32.
		TraceInfo{TracerTag} << "H.265 codec capabilities: CTB sizes 0x" << std::hex << codecCapabilities.ctbSizes << ", transform block sizes 0x" << codecCapabilities.transformBlockSizes
			<< ", std syntax flags 0x" << codecCapabilities.stdSyntaxFlags << std::dec << " -> CTB " << (1U << m_blockSizes.log2CodingTreeBlock) << ", max TB "
			<< (1U << m_blockSizes.log2MaxTransformBlock) << ", SAO " << (m_sampleAdaptiveOffset ? "on" : "off") << ".";

		return true;
	}

	// Creates the session, asks which memory it needs, allocates a block for each requirement and
	// binds them all in one call. It cleans up nothing itself: what was made so far sits in
	// m_session and m_sessionMemory, where destroy() finds it.
	bool
	VideoEncoderH265::createSession ()
	{
		const VkDevice device = m_device->handle();

		/* Step 1. */
		VkExtensionProperties stdHeader{};
		// The copy stops one short of the array, and the structure starts zeroed, so the name
		// always ends with a terminator.
		std::strncpy(stdHeader.extensionName, VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_EXTENSION_NAME, VK_MAX_EXTENSION_NAME_SIZE - 1);
		stdHeader.specVersion = VK_STD_VULKAN_VIDEO_CODEC_H265_ENCODE_SPEC_VERSION;

		VkVideoSessionCreateInfoKHR createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_VIDEO_SESSION_CREATE_INFO_KHR;
		createInfo.queueFamilyIndex = this->videoEncodeFamily();
		createInfo.pVideoProfile = &m_profile.profile;
		createInfo.pictureFormat = PictureFormat;
		// The upper limit for coded pictures, not the picture size: 1920x1080 gives 1920x1088
		// here.
		createInfo.maxCodedExtent = {alignTo64(m_settings.width), alignTo64(m_settings.height)};
		createInfo.referencePictureFormat = PictureFormat;
		// The same constant sets the layer count of the DPB image, so each slot of the session has
		// a layer. planPicture() uses slots 0 and 1.
		createInfo.maxDpbSlots = DpbSlotCount;
		// One is enough, as a P picture refers to a single slot in fillPictureRecords().
		createInfo.maxActiveReferencePictures = 1;
		createInfo.pStdHeaderVersion = &stdHeader;

		if ( m_entryPoints.createVideoSession(device, &createInfo, nullptr, &m_session) != VK_SUCCESS )
		{
			// The handle is not to be relied on after a failed creation; null tells destroy() that
			// there is no session.
			m_session = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the video session !";

			return false;
		}

		/* Step 2: the two-call enumeration, again while the driver answers that the list grew. */
		std::vector< VkVideoSessionMemoryRequirementsKHR > requirements;
		// Starts as VK_INCOMPLETE so that the loop is entered.
		VkResult result = VK_INCOMPLETE;

		// The number of attempts is bounded. If the last one still ends in VK_INCOMPLETE, the
		// check after the loop treats it as a failure, so a partial list is not used.
		for ( uint32_t attempt = 0; attempt < MemoryRequirementAttempts && result == VK_INCOMPLETE; ++attempt )
		{
			uint32_t count = 0;
			result = m_entryPoints.getVideoSessionMemoryRequirements(device, m_session, &count, nullptr);

			if ( result != VK_SUCCESS )
			{
				break;
			}

			// Every element needs its sType before the call, so the vector is refilled with it on
			// each attempt.
			requirements.assign(count, VkVideoSessionMemoryRequirementsKHR{VK_STRUCTURE_TYPE_VIDEO_SESSION_MEMORY_REQUIREMENTS_KHR, nullptr, 0, {}});
			result = m_entryPoints.getVideoSessionMemoryRequirements(device, m_session, &count, requirements.data());
			// The second call may write fewer entries than were counted: with 3 counted and 2
			// written, the third is dropped. The minimum keeps the vector from growing with
			// entries the driver never filled.
			requirements.resize(std::min< size_t >(count, requirements.size()));
		}

		if ( result != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to get the video session memory requirements : " << vkResultToCString(result) << " !";

			return false;
		}

		/* Step 3. */
		const auto & memoryProperties = m_device->physicalDevice()->memoryProperties().memoryProperties;
		// Collected over the loop and bound at once below.
		std::vector< VkBindVideoSessionMemoryInfoKHR > bindings;

		for ( const auto & requirement : requirements )
		{
			// The allowed types can differ between requirements, so each one is matched
			// separately.
			const auto memoryType = chooseMemoryType(requirement.memoryRequirements.memoryTypeBits, memoryProperties);

			if ( !memoryType.has_value() )
			{
				TraceError{TracerTag} << "No suitable memory type for the video session !";

				return false;
			}

			VkMemoryAllocateInfo allocateInfo{};
			allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			allocateInfo.allocationSize = requirement.memoryRequirements.size;
			allocateInfo.memoryTypeIndex = *memoryType;

			VkDeviceMemory memory = VK_NULL_HANDLE;

			if ( vkAllocateMemory(device, &allocateInfo, nullptr, &memory) != VK_SUCCESS )
			{
				TraceError{TracerTag} << "Unable to allocate the video session memory !";

				return false;
			}

			// Recorded straight after the allocation, so that a failure in a later round or in the
			// bind still leaves the block where destroy() frees it.
			m_sessionMemory.push_back(memory);

			VkBindVideoSessionMemoryInfoKHR binding{};
			binding.sType = VK_STRUCTURE_TYPE_BIND_VIDEO_SESSION_MEMORY_INFO_KHR;
			// The index comes from the driver's record, not from the position in the list; the two
			// need not match.
			binding.memoryBindIndex = requirement.memoryBindIndex;
			binding.memory = memory;
			// Each requirement has an allocation of its own, so offset 0 meets whatever alignment
			// it asks for.
			binding.memoryOffset = 0;
			binding.memorySize = requirement.memoryRequirements.size;
			bindings.push_back(binding);
		}

		/* Step 4. */
		if ( m_entryPoints.bindVideoSessionMemory(device, m_session, static_cast< uint32_t >(bindings.size()), bindings.data()) != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to bind the video session memory !";

			return false;
		}

		return true;
	}

	// Hands the VPS, SPS and PPS to the session, then reads them back as the bytes the driver
	// encodes. Needs m_session, m_blockSizes and m_sampleAdaptiveOffset from the steps before.
	bool
	VideoEncoderH265::createSessionParameters ()
	{
		const VkDevice device = m_device->handle();

		/* Steps 1 to 6. */
		fillParameterSets(m_settings, m_blockSizes, m_sampleAdaptiveOffset, m_parameterSetRecords);

		/* Step 7. */
		VkVideoEncodeH265SessionParametersAddInfoKHR addInfo{};
		addInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_ADD_INFO_KHR;
		addInfo.stdVPSCount = 1;
		addInfo.pStdVPSs = &m_parameterSetRecords.vps;
		addInfo.stdSPSCount = 1;
		addInfo.pStdSPSs = &m_parameterSetRecords.sps;
		addInfo.stdPPSCount = 1;
		addInfo.pStdPPSs = &m_parameterSetRecords.pps;

		VkVideoEncodeH265SessionParametersCreateInfoKHR codecCreateInfo{};
		codecCreateInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_CREATE_INFO_KHR;
		// Sized for exactly the sets added here; there is no room to add another one later.
		codecCreateInfo.maxStdVPSCount = 1;
		codecCreateInfo.maxStdSPSCount = 1;
		codecCreateInfo.maxStdPPSCount = 1;
		codecCreateInfo.pParametersAddInfo = &addInfo;

		VkVideoSessionParametersCreateInfoKHR createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_VIDEO_SESSION_PARAMETERS_CREATE_INFO_KHR;
		createInfo.pNext = &codecCreateInfo;
		createInfo.videoSession = m_session;

		if ( m_entryPoints.createVideoSessionParameters(device, &createInfo, nullptr, &m_sessionParameters) != VK_SUCCESS )
		{
			// Null marks the object as absent, so destroy() skips it.
			m_sessionParameters = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the video session parameters !";

			return false;
		}

		/* Step 8: the VPS, SPS and PPS as the driver writes them. */
		VkVideoEncodeH265SessionParametersGetInfoKHR codecGetInfo{};
		codecGetInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_GET_INFO_KHR;
		// All three are requested together, so a single byte string carries the complete stream
		// headers.
		codecGetInfo.writeStdVPS = VK_TRUE;
		codecGetInfo.writeStdSPS = VK_TRUE;
		codecGetInfo.writeStdPPS = VK_TRUE;

		VkVideoEncodeSessionParametersGetInfoKHR getInfo{};
		getInfo.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_SESSION_PARAMETERS_GET_INFO_KHR;
		getInfo.pNext = &codecGetInfo;
		getInfo.videoSessionParameters = m_sessionParameters;

		// The first call, without a data pointer, only returns the size; the second one fills the
		// bytes.
		size_t size = 0;

		// An empty answer is refused even when the call succeeds, because a decoder cannot start
		// without these sets.
		if ( m_entryPoints.getEncodedVideoSessionParameters(device, &getInfo, nullptr, &size, nullptr) != VK_SUCCESS || size == 0 )
		{
			TraceError{TracerTag} << "Unable to size the encoded session parameters !";

			return false;
		}

		VkVideoEncodeH265SessionParametersFeedbackInfoKHR codecFeedback{};
		codecFeedback.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_FEEDBACK_INFO_KHR;

		// The driver may replace values of the sets it was given, and this record tells whether it
		// did. The retrieved bytes are therefore the ones that match its pictures, not
		// m_parameterSetRecords.
		VkVideoEncodeSessionParametersFeedbackInfoKHR feedback{};
		feedback.sType = VK_STRUCTURE_TYPE_VIDEO_ENCODE_SESSION_PARAMETERS_FEEDBACK_INFO_KHR;
		feedback.pNext = &codecFeedback;

		std::vector< uint8_t > bytes(size);

		if ( m_entryPoints.getEncodedVideoSessionParameters(device, &getInfo, &feedback, &size, bytes.data()) != VK_SUCCESS )
		{
			TraceError{TracerTag} << "Unable to retrieve the encoded session parameters !";

			return false;
		}

		// Cuts the vector to what the second call reports; the minimum prevents it from growing
		// past what was allocated.
		bytes.resize(std::min(size, bytes.size()));
		// The member is set only once everything has succeeded.
		m_parameterSets = std::move(bytes);

		TraceInfo{TracerTag} << "Driver-encoded VPS/SPS/PPS retrieved (" << m_parameterSets.size() << " bytes; driver overrides: VPS " << yesNo(codecFeedback.hasStdVPSOverrides) << ", SPS "
			<< yesNo(codecFeedback.hasStdSPSOverrides) << ", PPS " << yesNo(codecFeedback.hasStdPPSOverrides) << ").";

		return true;
	}

	// Creates what the encoder works on: the source picture, one reference layer per DPB slot, the
	// views, the two buffers and the feedback query. Each object goes into its member before it is
	// created on the device, so a failure at any point leaves destroy() to release the rest.
	bool
	VideoEncoderH265::createPictures ()
	{
		const uint32_t width = m_settings.width;
		const uint32_t height = m_settings.height;

		/* Step 1. */
		m_sourcePicture = makePicture(m_device, width, height, 1, VK_IMAGE_USAGE_VIDEO_ENCODE_SRC_BIT_KHR | VK_IMAGE_USAGE_TRANSFER_DST_BIT, m_profile.list);

		// The source also has transfer-destination usage because the NV12 planes are copied into
		// it; the DPB image below is touched by the encoder alone and goes without.
		if ( !m_sourcePicture->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the NV12 source picture !";

			return false;
		}

		/* Step 2. */
		m_dpbPictures = makePicture(m_device, width, height, DpbSlotCount, VK_IMAGE_USAGE_VIDEO_ENCODE_DPB_BIT_KHR, m_profile.list);

		// One image with a layer per slot, rather than one image per slot.
		if ( !m_dpbPictures->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the DPB picture array !";

			return false;
		}

		/* Step 3. */
		m_sourceView = makeLayerView(*m_device, *m_sourcePicture, 0);

		if ( m_sourceView == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Unable to create the source picture view !";

			return false;
		}

		// The view index equals the slot index, so a slot number from planPicture() selects its
		// view directly.
		for ( uint32_t layer = 0; layer < DpbSlotCount; ++layer )
		{
			m_dpbViews[layer] = makeLayerView(*m_device, *m_dpbPictures, layer);

			if ( m_dpbViews[layer] == VK_NULL_HANDLE )
			{
				TraceError{TracerTag} << "Unable to create a DPB layer view !";

				return false;
			}
		}

		/* Step 4: both families reach the bounce buffer. */
		m_bounceBuffer = std::make_unique< Buffer >(m_device, 0, VkDeviceSize{width} * height + VkDeviceSize{width} * height / 2, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);

		// Vulkan's concurrent sharing needs distinct family indices, so a single common family is
		// left out. The call precedes createOnHardware() because sharing is fixed at creation. The
		// buffer holds tightly packed planes at the unaligned size: 2,073,600 + 1,036,800 =
		// 3,110,400 bytes for 1920x1080.
		if ( this->graphicsFamily() != this->videoEncodeFamily() )
		{
			m_bounceBuffer->shareBetween(this->graphicsFamily(), this->videoEncodeFamily());
		}

		if ( !m_bounceBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the plane bounce buffer !";

			return false;
		}

		/* Step 5: mapped for the encoder's whole life. */
		const VkDeviceSize bitstreamSize = bitstreamBufferSize(width, height);
		m_bitstreamBuffer = std::make_unique< Buffer >(m_device, 0, bitstreamSize, VK_BUFFER_USAGE_VIDEO_ENCODE_DST_BIT_KHR, true);
		m_bitstreamBuffer->setHostReadable(true);
		// A buffer used as encode output must name the video profile at creation, just like the
		// images.
		m_bitstreamBuffer->setCreateInfoNext(&m_profile.list);

		if ( !m_bitstreamBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the bitstream buffer !";

			return false;
		}

		// The mapping covers the whole buffer, since the encoder may place its output at any
		// offset that the feedback reports.
		m_bitstream = static_cast< uint8_t * >(m_bitstreamBuffer->mapMemory(0, bitstreamSize));

		if ( m_bitstream == nullptr )
		{
			TraceError{TracerTag} << "Unable to map the bitstream buffer !";

			return false;
		}

		/* Step 6. */
		VkQueryPoolVideoEncodeFeedbackCreateInfoKHR feedbackInfo{};
		feedbackInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_VIDEO_ENCODE_FEEDBACK_CREATE_INFO_KHR;
		// Chains the video profile, and through it the codec record, behind the feedback flags;
		// the query only fits a session with the same profile.
		feedbackInfo.pNext = &m_profile.profile;
		// Offset and byte count are the two values that takeEncodedPicture() checks against the
		// bitstream. The query status is not a feedback flag and is asked for when the results are
		// read.
		feedbackInfo.encodeFeedbackFlags = VK_VIDEO_ENCODE_FEEDBACK_BITSTREAM_BUFFER_OFFSET_BIT_KHR | VK_VIDEO_ENCODE_FEEDBACK_BITSTREAM_BYTES_WRITTEN_BIT_KHR;

		VkQueryPoolCreateInfo createInfo{};
		createInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
		createInfo.pNext = &feedbackInfo;
		createInfo.queryType = VK_QUERY_TYPE_VIDEO_ENCODE_FEEDBACK_KHR;
		// A single query holds the feedback of one picture, so it must be read before the next
		// encode reuses it.
		createInfo.queryCount = 1;

		if ( vkCreateQueryPool(m_device->handle(), &createInfo, nullptr, &m_feedbackQueryPool) != VK_SUCCESS )
		{
			// As with the session, null keeps destroy() from touching a handle that was never
			// made.
			m_feedbackQueryPool = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the encode feedback query pool !";

			return false;
		}

		return true;
	}

	// Releases everything that create() builds, in an order where nothing outlives what it depends
	// on. Each handle is tested and then reset, so the call works after a partial set-up and may
	// be repeated.
	void
	VideoEncoderH265::destroy () noexcept
	{
		// Without a live device there is nothing to release the handles with, so the function
		// leaves before any member is changed.
		if ( m_device == nullptr || m_device->handle() == VK_NULL_HANDLE )
		{
			return;
		}

		const VkDevice device = m_device->handle();

		// Encode work needs a session, so without one there is nothing to wait for on this queue.
		if ( const auto * queue = m_device->videoEncodeQueues().queue(QueuePriority::High); queue != nullptr && m_session != VK_NULL_HANDLE )
		{
			queue->waitIdle();
		}

		/* At once, not through the device's deferred destruction: nothing of the encoder is in flight. */
		if ( m_feedbackQueryPool != VK_NULL_HANDLE )
		{
			vkDestroyQueryPool(device, m_feedbackQueryPool, nullptr);
			m_feedbackQueryPool = VK_NULL_HANDLE;
		}

		if ( m_bitstreamBuffer != nullptr )
		{
			// The pointer is null when mapping failed, and there is then nothing to unmap.
			// Unmapping comes before the buffer goes away.
			if ( m_bitstream != nullptr )
			{
				m_bitstreamBuffer->unmapMemory(0, m_bitstreamBuffer->bytes());
				m_bitstream = nullptr;
			}

			m_bitstreamBuffer->destroyFromHardware();
			m_bitstreamBuffer.reset();
		}

		if ( m_bounceBuffer != nullptr )
		{
			m_bounceBuffer->destroyFromHardware();
			m_bounceBuffer.reset();
		}

		// Views go before the images they were made from. The list names exactly two DPB views and
		// has to grow along with DpbSlotCount.
		for ( auto * view : {&m_sourceView, &m_dpbViews[0], &m_dpbViews[1]} )
		{
			if ( *view != VK_NULL_HANDLE )
			{
				vkDestroyImageView(device, *view, nullptr);
				*view = VK_NULL_HANDLE;
			}
		}

		for ( auto * picture : {&m_sourcePicture, &m_dpbPictures} )
		{
			if ( *picture != nullptr )
			{
				(*picture)->destroyFromHardware();
				picture->reset();
			}
		}

		// The parameters object was created for the session, so it goes first.
		if ( m_sessionParameters != VK_NULL_HANDLE )
		{
			m_entryPoints.destroyVideoSessionParameters(device, m_sessionParameters, nullptr);
			m_sessionParameters = VK_NULL_HANDLE;
		}

		if ( m_session != VK_NULL_HANDLE )
		{
			// The session must be gone before its memory is freed below, as it is still bound to
			// those blocks.
			m_entryPoints.destroyVideoSession(device, m_session, nullptr);
			m_session = VK_NULL_HANDLE;
		}

		// The list may hold fewer blocks than the session asked for if an allocation failed
		// halfway.
		for ( const auto memory : m_sessionMemory )
		{
			vkFreeMemory(device, memory, nullptr);
		}

		m_sessionMemory.clear();

		// The pools are shared pointers, so the device object is destroyed explicitly instead of
		// waiting for the last owner to let go.
		for ( auto * pool : {&m_graphicsCommandPool, &m_encodeCommandPool} )
		{
			if ( *pool != nullptr )
			{
				(*pool)->destroyFromHardware();
				pool->reset();
			}
		}

		m_parameterSets.clear();
		// This flag and the next describe the session and the DPB pictures that have just been
		// destroyed, so they must not survive into a new set.
		m_rateControlInitialized = false;
		m_dpbInitialized = false;
		// Left alone, the old schedule could plan a P picture whose reference slot was never
		// written in the new DPB.
		m_schedule = {};
	}
}
