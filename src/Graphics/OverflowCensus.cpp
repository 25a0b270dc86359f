/*
 * Counts on the GPU the texels of high-dynamic-range images that are NaN, infinite or at the
 * half-float ceiling, and reads the counts back later without stalling the frame. Each frame,
 * prepareFrame() fixes what is to be counted, noteRadianceTargets() adds images, and recordBatch()
 * clears, dispatches and copies into the slot of that frame index. harvest() reads the slot
 * without waiting, so it must run once the GPU has finished that frame and before the slot is
 * recorded again. Results go under a mutex into the last report, a running window and the
 * self-test record, where snapshot(), resetWindow() and runSelfTest() reach them.
 */
#include "OverflowCensus.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "Graphics/ComputePrograms.hpp"
#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/Renderer.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GPUProfiler.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/MemoryBarrier.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* A workgroup of 16 × 16 invocations, each counting 4 × 4 texels spread 16 apart (neighbouring invocations read
		 * neighbouring texels): a workgroup counts a 64 × 64 region. Counting in registers first spares the per-texel
		 * shared atomics and amortises the two workgroup barriers over sixteen texels. */
		constexpr uint32_t WorkgroupSide{16};
		constexpr uint32_t TexelsPerInvocationSide{4};
		// 16 × 4 = 64 texels. The shader source writes 16, 4 and 64 as literals, so a change here
		// needs the same change there, or groups() dispatches the wrong number of workgroups.
		constexpr uint32_t RegionSide{WorkgroupSide * TexelsPerInvocationSide};
		/* Region 0 of a counter buffer holds the frame number, regions 1 to 8 the channels. */
		constexpr uint32_t CounterRegions{OverflowCensusChannelCount + 1};
		constexpr uint32_t SelfTestTexels{OverflowCensus::SelfTestSide * OverflowCensus::SelfTestSide};
		constexpr auto SelfTestName{overflowCensusName("SelfTest")};
		constexpr auto UnavailableWarning{"The overflow census is UNAVAILABLE for this session (see above)."};

		/* Half-float bit patterns of the self-test image. */
		constexpr uint16_t HalfOne{0x3C00};
		constexpr uint16_t HalfQuietNaN{0x7E00};
		constexpr uint16_t HalfNegativeNaN{0xFE00};
		constexpr uint16_t HalfPayloadNaN{0x7C01};
		constexpr uint16_t HalfInfinity{0x7C00};
		constexpr uint16_t HalfNegativeInfinity{0xFC00};
		constexpr uint16_t HalfMax{0x7BFF};
		constexpr uint16_t HalfNegativeMax{0xFBFF};
		// The largest half float below HalfMax, 65472 against 65504. It has to come back as the
		// finite peak and not as a ceiling texel, which tests the boundary between the two
		// classes.
		constexpr uint16_t HalfPeak{0x7BFE};
		constexpr uint16_t HalfSmallestSubnormal{0x0001};

		/* The five counters of one channel, in the order of its counter region. */
		struct ChannelCounters
		{
			uint32_t tested{0};
			uint32_t nan{0};
			uint32_t inf{0};
			uint32_t ceiling{0};
			// The bits of a 32-bit float magnitude, held as an integer so that the shader can use
			// atomicMax on them; channelEntry() turns them back into a float.
			uint32_t peakBits{0};
		};

		/* The push constants of a dispatch. */
		struct Extent
		{
			uint32_t width;
			uint32_t height;
			// 0 counts the whole image. Otherwise it is the side of an atlas tile, of which the
			// outer border texels on each side are left out.
			uint32_t tile;
			uint32_t border;
		};

		static_assert(sizeof(Extent) == 16, "The census's push-constant block is four unsigned words.");
		static_assert(sizeof(ChannelCounters) == 20, "A counter region starts with the five unsigned words of the shader's block.");

		/* A whole number from 1 to 2047 as a half float (exact). */
		constexpr uint16_t
		halfOfWholeNumber (uint32_t value) noexcept
		{
			// Worked for 51: bit_width is 6, so the exponent is 5 and its field (5 + 15) << 10 =
			// 0x5000. Then 51 << 5 = 0x660, and the mask drops the implicit leading bit to leave
			// 0x260, giving 0x5260.
			const auto exponent = static_cast< uint32_t >(std::bit_width(value)) - 1;

			return static_cast< uint16_t >(((exponent + 15) << 10) | ((value << (10 - exponent)) & 0x3FFU));
		}

		/* The formats a census counts: the float colour formats of the high-dynamic-range images. */
		constexpr bool
		isCountableFormat (VkFormat format) noexcept
		{
			switch ( format )
			{
				case VK_FORMAT_R16G16B16_SFLOAT :
				case VK_FORMAT_R16G16B16A16_SFLOAT :
				case VK_FORMAT_R32G32B32_SFLOAT :
				case VK_FORMAT_R32G32B32A32_SFLOAT :
				case VK_FORMAT_B10G11R11_UFLOAT_PACK32 :
					return true;

				// Normalised and integer formats cannot hold a NaN or an infinity, so counting
				// them would tell nothing.
				default :
					return false;
			}
		}

		constexpr uint32_t
		groups (uint32_t texels) noexcept
		{
			// Rounds up so that the last partial region is covered: 1920 × 1080 needs 30 × 17
			// workgroups, although 17 × 64 is 1088. The shader drops the texels past the edge.
			return (texels + RegionSide - 1) / RegionSide;
		}

		/* The report entry of a channel's counters: invalid when the tested count is not the expected one. */
		OverflowCensusChannel
		channelEntry (const OverflowCensusName & name, uint32_t expectedTexels, const ChannelCounters & counters) noexcept
		{
			OverflowCensusChannel entry;
			entry.name = name;
			entry.expectedTexels = expectedTexels;
			entry.testedTexels = counters.tested;
			entry.nanTexels = counters.nan;
			entry.infTexels = counters.inf;
			entry.ceilingTexels = counters.ceiling;
			entry.peakFinite = std::bit_cast< float >(counters.peakBits);
			// Every texel inside the extent raises tested by one, whatever its class. A different
			// total means that the dispatch did not cover the image as planned, and then the other
			// counts mean nothing either.
			entry.invalid = counters.tested != expectedTexels;

			return entry;
		}

		/* The self-test image, row-major, four half-float bit patterns (R, G, B, A) a texel. */
		std::array< uint16_t, SelfTestTexels * 4 >
		selfTestTexels () noexcept
		{
			// Starting from 1.0 everywhere leaves the channels that are not set below finite and
			// far under the peak.
			std::array< uint16_t, SelfTestTexels * 4 > texels{};
			texels.fill(HalfOne);

			// Both ends are included: set(0, 9, ...) writes ten texels.
			const auto set = [&texels] (uint32_t first, uint32_t last, uint32_t channel, uint16_t value) {
				for ( auto texel = first; texel <= last; ++texel )
				{
					texels[texel * 4 + channel] = value;
				}
			};

			/* NaN: 21 texels, one of them also infinite in green. */
			set(0, 9, 0, HalfQuietNaN);
			set(10, 14, 1, HalfNegativeNaN);
			set(15, 19, 2, HalfPayloadNaN);
			set(20, 20, 0, HalfQuietNaN);
			set(20, 20, 1, HalfInfinity);
			/* Infinite: 12. */
			set(21, 28, 0, HalfInfinity);
			set(29, 32, 2, HalfNegativeInfinity);
			/* At the ceiling: 8. */
			set(33, 38, 1, HalfMax);
			set(39, 40, 0, HalfNegativeMax);
			/* Finite: a NaN in alpha only, the peak, subnormals, then the index in every colour channel. */
			set(41, 46, 3, HalfQuietNaN);
			set(47, 47, 0, HalfPeak);
			set(48, 50, 0, HalfSmallestSubnormal);

			// These indices stay far below 65472, so they cannot move the expected peak.
			// halfOfWholeNumber() limits the image to 2048 texels.
			for ( uint32_t texel = 51; texel < SelfTestTexels; ++texel )
			{
				const auto value = halfOfWholeNumber(texel);
				set(texel, texel, 0, value);
				set(texel, texel, 1, value);
				set(texel, texel, 2, value);
			}

			return texels;
		}

		// Compiled twice by createPipelines(), which puts the version line and, for arrays, the
		// define in front. A texel falls into one class at most, by its largest colour magnitude:
		// NaN comes before infinity and infinity before the ceiling, so (NaN, Inf, 1) counts once,
		// as NaN. Only texels in none of these classes feed the peak, and alpha is ignored.
		// Invocation 0 clears the shared totals before the first barrier and adds them to the
		// buffer after the second, when all invocations have contributed.
		constexpr auto ShaderSource{R"(
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#ifdef OV_CENSUS_ARRAY
layout(set = 0, binding = 0) uniform sampler2DArray sourceImage;
#else
layout(set = 0, binding = 0) uniform sampler2D sourceImage;
#endif

layout(std430, set = 0, binding = 1) buffer ChannelCounters
{
	uint tested;
	uint nanTexels;
	uint infTexels;
	uint ceilingTexels;
	uint peakBits;
} counters;

layout(push_constant) uniform CensusExtent
{
	uint width;
	uint height;
	uint tile;
	uint border;
} extent;

const uint InfBits = 0x7F800000u;
const uint HalfMaxBits = 0x477FE000u;

shared uint sharedTested;
shared uint sharedNaN;
shared uint sharedInf;
shared uint sharedCeiling;
shared uint sharedPeak;

void main ()
{
	if ( gl_LocalInvocationIndex == 0u )
	{
		sharedTested = 0u;
		sharedNaN = 0u;
		sharedInf = 0u;
		sharedCeiling = 0u;
		sharedPeak = 0u;
	}

	memoryBarrierShared();
	barrier();

	/* The invocation's 4 × 4 texels, 16 apart within the workgroup's 64 × 64 region, counted in registers. */
	const uvec2 first = gl_WorkGroupID.xy * 64u + gl_LocalInvocationID.xy;
	uint tested = 0u;
	uint nanTexels = 0u;
	uint infTexels = 0u;
	uint ceilingTexels = 0u;
	uint peak = 0u;

	for ( uint row = 0u; row < 4u; ++row )
	{
		for ( uint column = 0u; column < 4u; ++column )
		{
			const uvec2 texel = first + uvec2(column, row) * 16u;
			bool inside = texel.x < extent.width && texel.y < extent.height;

			/* An atlas counts the interiors of its tiles only. */
			if ( inside && extent.tile != 0u )
			{
				const uvec2 inTile = texel % extent.tile;

				inside = all(greaterThanEqual(inTile, uvec2(extent.border))) && all(lessThan(inTile, uvec2(extent.tile - extent.border)));
			}

			if ( inside )
			{
#ifdef OV_CENSUS_ARRAY
				const vec3 colour = texelFetch(sourceImage, ivec3(texel, gl_GlobalInvocationID.z), 0).rgb;
#else
				const vec3 colour = texelFetch(sourceImage, ivec2(texel), 0).rgb;
#endif
				/* The magnitudes' bits order as the magnitudes do, NaNs above infinity. */
				const uvec3 magnitudes = floatBitsToUint(colour) & 0x7FFFFFFFu;
				const uint largest = max(magnitudes.r, max(magnitudes.g, magnitudes.b));

				tested += 1u;

				if ( largest > InfBits )
				{
					nanTexels += 1u;
				}
				else if ( largest == InfBits )
				{
					infTexels += 1u;
				}
				else if ( largest >= HalfMaxBits )
				{
					ceilingTexels += 1u;
				}
				else
				{
					peak = max(peak, largest);
				}
			}
		}
	}

	if ( tested != 0u )
	{
		atomicAdd(sharedTested, tested);
	}

	if ( nanTexels != 0u )
	{
		atomicAdd(sharedNaN, nanTexels);
	}

	if ( infTexels != 0u )
	{
		atomicAdd(sharedInf, infTexels);
	}

	if ( ceilingTexels != 0u )
	{
		atomicAdd(sharedCeiling, ceilingTexels);
	}

	if ( peak != 0u )
	{
		atomicMax(sharedPeak, peak);
	}

	memoryBarrierShared();
	barrier();

	if ( gl_LocalInvocationIndex == 0u )
	{
		atomicAdd(counters.tested, sharedTested);

		if ( sharedNaN != 0u )
		{
			atomicAdd(counters.nanTexels, sharedNaN);
		}

		if ( sharedInf != 0u )
		{
			atomicAdd(counters.infTexels, sharedInf);
		}

		if ( sharedCeiling != 0u )
		{
			atomicAdd(counters.ceilingTexels, sharedCeiling);
		}

		atomicMax(counters.peakBits, sharedPeak);
	}
}
)"};
	}

	/* ---- Values. ---- */

	bool
	OverflowCensus::selfTestPassed (const OverflowCensusChannel & entry) noexcept
	{
		// The peak is compared by its bits, so the match is exact and no tolerance hides a wrong
		// conversion. The tested count has to equal both the entry's own expectation and the fixed
		// constant.
		return entry.testedTexels == entry.expectedTexels && entry.testedTexels == SelfTestTested && entry.nanTexels == SelfTestNaN && entry.infTexels == SelfTestInf &&
			entry.ceilingTexels == SelfTestCeiling && std::bit_cast< uint32_t >(entry.peakFinite) == SelfTestPeakBits;
	}

	/* ---- Life. ---- */

	OverflowCensus::OverflowCensus () noexcept = default;

	OverflowCensus::~OverflowCensus ()
	{
		this->destroy();
	}

	// Builds the pipelines, the per-frame slots and the self-test image, in that order. Calling it
	// on a created census changes nothing and returns true. When a step fails, destroy() releases
	// whatever the earlier ones had made, so a later call can start afresh.
	bool
	OverflowCensus::create (Renderer & renderer)
	{
		if ( this->isCreated() )
		{
			return true;
		}

		const auto framesInFlight = renderer.framesInFlight();

		if ( framesInFlight == 0 )
		{
			TraceError{TracerTag} << "The renderer has no frame in flight yet: the census cannot size its per-frame ring !";
			TraceWarning{TracerTag} << UnavailableWarning;

			return false;
		}

		m_device = renderer.device();

		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "No device !";
			TraceWarning{TracerTag} << UnavailableWarning;

			return false;
		}

		// Vulkan requires the offset of a storage buffer descriptor to be a multiple of this
		// limit, so the spacing of the counter regions is derived from it. createSlots() uses the
		// stride for its sizes and offsets and so has to come later.
		m_channelStride = channelStride(m_device->physicalDevice()->properties().properties.limits.minStorageBufferOffsetAlignment);

		// The order matters: createSlots() allocates its sets from the layout that
		// createPipelines() stores.
		if ( !this->createPipelines(renderer) || !this->createSlots(framesInFlight) || !this->createSelfTestImage(renderer) )
		{
			TraceWarning{TracerTag} << UnavailableWarning;

			this->destroy();

			return false;
		}

		// Set last, once everything that recordBatch() and harvest() use exists.
		m_created.store(true, std::memory_order_release);

		TraceSuccess{TracerTag} << "Overflow census ready: " << framesInFlight << " frame slots, " << OverflowCensusChannelCount << " channels of " << m_channelStride << " bytes each, "
			<< (armed.load(std::memory_order_relaxed) ? "ARMED" : "disarmed") << ".";

		return true;
	}

	bool
	OverflowCensus::createPipelines (Renderer & renderer)
	{
		/* Step 1: one image and one counter region a channel. */
		auto layout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "OverflowCensus");

		// Bindings 0 and 1 must match sourceImage and the counter block in the shader source.
		if ( !layout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) ||
			!layout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) )
		{
			TraceError{TracerTag} << "Unable to declare the descriptor set layout bindings !";

			return false;
		}

		if ( !layout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout !";

			return false;
		}

		m_descriptorSetLayout = std::move(layout);

		/* Step 2: the layout with the extent as push constants. */
		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "OverflowCensusPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_descriptorSetLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Extent)}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		/* Step 3: the plain and the array programs. */
		m_pipeline2D = buildComputePipeline(renderer, TracerTag, m_pipelineLayout, Program2DName, std::string{"#version 450\n"} + ShaderSource);

		if ( m_pipeline2D == nullptr )
		{
			return false;
		}

		// The define has to follow the version line, which GLSL wants first. Both programs share
		// one pipeline layout, so the same descriptor sets and push constants fit either.
		m_pipelineArray = buildComputePipeline(renderer, TracerTag, m_pipelineLayout, ProgramArrayName, std::string{"#version 450\n#define OV_CENSUS_ARRAY\n"} + ShaderSource);

		if ( m_pipelineArray == nullptr )
		{
			return false;
		}

		/* Step 4: texel fetches only, at level 0. */
		m_sampler = renderer.getSampler("OverflowCensus", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			// texelFetch ignores filtering and addressing, but a combined image sampler still
			// needs a sampler. Only candidates given as a bare view, the probe atlas and the
			// self-test image, use this one; textures are bound with their own.
			createInfo.magFilter = VK_FILTER_NEAREST;
			createInfo.minFilter = VK_FILTER_NEAREST;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.compareEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 0.0F;
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the census sampler !";

			return false;
		}

		return true;
	}

	bool
	OverflowCensus::createSlots (uint32_t framesInFlight)
	{
		/* Step 1: a set for each channel of each slot. */
		const auto sets = OverflowCensusChannelCount * framesInFlight;
		// With eight channels and two frames in flight this makes 16 sets, each taking one image
		// and one buffer descriptor. The flag allows sets to be freed one by one, as destroy()
		// does before it releases the pool.
		m_descriptorPool = std::make_shared< Vulkan::DescriptorPool >(m_device,
			std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets}}, sets, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_descriptorPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor pool !";

			return false;
		}

		/* Step 2: the slots, their read-backs mapped for the census's life. */
		const auto bytes = CounterRegions * m_channelStride;
		m_slots.resize(framesInFlight);

		for ( uint32_t frame = 0; frame < framesInFlight; ++frame )
		{
			auto & slot = m_slots[frame];

			// Written by the clears and the shader, then read by the copy, hence the three usages.
			// The host reads the separate read-back buffer instead.
			slot.counterBuffer = std::make_unique< Vulkan::Buffer >(m_device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);

			if ( !slot.counterBuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the counter buffer of frame " << frame << " !";

				return false;
			}

			slot.readbackBuffer = std::make_unique< Vulkan::Buffer >(m_device, 0, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
			slot.readbackBuffer->setHostReadable(true);

			if ( !slot.readbackBuffer->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the readback buffer of frame " << frame << " !";

				return false;
			}

			slot.mappedReadback = slot.readbackBuffer->mapMemory(0, bytes);

			if ( slot.mappedReadback == nullptr )
			{
				TraceError{TracerTag} << "Unable to map the readback buffer of frame " << frame << " !";

				return false;
			}

			for ( uint32_t channel = 0; channel < OverflowCensusChannelCount; ++channel )
			{
				auto set = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_descriptorSetLayout);

				if ( !set->create() )
				{
					TraceError{TracerTag} << "Unable to allocate the descriptor set of channel " << channel << ", frame " << frame << " !";

					return false;
				}

				// Binding 1 is written once, here, because a channel's region never moves;
				// bindChannel() rewrites binding 0 for each batch. With a stride of 256 bytes, for
				// example, channel 0 starts at 256 and channel 7 at 2048, after the frame number's
				// region.
				if ( !set->writeStorageBuffer(1, {slot.counterBuffer->handle(), (channel + 1) * m_channelStride, m_channelStride}) )
				{
					TraceError{TracerTag} << "Unable to write the counter region of channel " << channel << ", frame " << frame << " !";

					return false;
				}

				slot.descriptorSets[channel] = std::move(set);
			}
		}

		return true;
	}

	bool
	OverflowCensus::createSelfTestImage (Renderer & renderer)
	{
		m_selfTestImage = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VkExtent3D{SelfTestSide, SelfTestSide, 1},
			VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);

		if ( !m_selfTestImage->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the self-test image !";

			return false;
		}

		const auto texels = selfTestTexels();

		if ( !m_selfTestImage->writeData(renderer.transferManager(), Vulkan::MemoryRegion{texels.data(), 0, sizeof(texels)}) )
		{
			TraceError{TracerTag} << "Unable to upload the self-test image !";

			return false;
		}

		/* The frames that sample it wait for the upload frontier: nothing is waited for here. */

		m_selfTestImageView = std::make_shared< Vulkan::ImageView >(m_selfTestImage, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});

		if ( !m_selfTestImageView->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the self-test image view !";

			return false;
		}

		return true;
	}

	// Also cleans up after a create() that failed halfway, so members may be null and slots partly
	// filled. Dependants go before what they depend on: the view before its image, the sets before
	// their pool and layout, the pipelines before the pipeline layout. Vulkan requires that no
	// pending command buffer still uses these objects.
	void
	OverflowCensus::destroy () noexcept
	{
		m_created.store(false, std::memory_order_release);

		releaseDeviceObject(m_selfTestImageView);
		releaseDeviceObject(m_selfTestImage);

		for ( auto & slot : m_slots )
		{
			for ( auto & set : slot.descriptorSets )
			{
				if ( set != nullptr )
				{
					set->destroy();
					set.reset();
				}
			}

			// Unmapped while the buffer still exists; a slot whose mapping failed has a buffer but
			// no pointer.
			if ( slot.readbackBuffer != nullptr && slot.mappedReadback != nullptr )
			{
				slot.readbackBuffer->unmapMemory(0, slot.readbackBuffer->bytes());
			}

			releaseDeviceObject(slot.readbackBuffer);
			releaseDeviceObject(slot.counterBuffer);
		}

		m_slots.clear();
		releaseDeviceObject(m_descriptorPool);
		releaseDeviceObject(m_pipelineArray);
		releaseDeviceObject(m_pipeline2D);
		releaseDeviceObject(m_pipelineLayout);
		releaseDeviceObject(m_descriptorSetLayout);
		/* The sampler belongs to the renderer's cache. */
		m_sampler.reset();
		m_device.reset();
		// Only the state of the current frame is reset. The last report, the window, the self-test
		// record, the ticket numbers and the latches of the once-only messages stay as they are.
		m_notedCount = 0;
		m_armedThisFrame = false;
		m_frameSelfTestTicket = 0;
	}

	/* ---- The frame. ---- */

	void
	OverflowCensus::prepareFrame (uint64_t frame) noexcept
	{
		// Further calls for the same frame change nothing, so targets already noted are kept. The
		// first call for a new frame empties the list, hence noteRadianceTargets() has to come
		// after it.
		if ( frame == m_currentFrame )
		{
			return;
		}

		m_currentFrame = frame;
		m_notedCount = 0;

		if ( !this->isCreated() )
		{
			m_armedThisFrame = false;
			m_frameSelfTestTicket = 0;

			return;
		}

		// Read once a frame: if another thread arms or disarms the census midway, the gathering
		// and the recording of this frame still agree.
		m_armedThisFrame = armed.load(std::memory_order_acquire);

		const auto requested = m_requestedTicket.load(std::memory_order_acquire);
		// A request is open while its ticket is above the last completed one: requested 3 with
		// completed 2 gives 3, while a withdrawn request, stored as 0, gives 0. An open request is
		// taken up again by each new frame until a harvest completes it.
		m_frameSelfTestTicket = requested > m_completedTicket ? requested : 0;
		// resetWindow() uses this number to leave out the frames that were already under way.
		m_lastPreparedFrame.store(frame, std::memory_order_release);
	}

	void
	OverflowCensus::noteRadianceTargets (std::span< const IndirectPostProcessEffect::RadianceTarget > targets)
	{
		for ( const auto & target : targets )
		{
			if ( target.label == nullptr || target.texture == nullptr )
			{
				continue;
			}

			// Stops at the first target that does not fit. The latch keeps the warning from being
			// repeated each frame, and gatherTexture() shares it.
			if ( m_notedCount == m_notedTargets.size() )
			{
				if ( !m_capacityLatch )
				{
					TraceWarning{TracerTag} << "More radiance targets than census channels: '" << target.label << "' and the next ones are NOT counted (reported once).";

					m_capacityLatch = true;
				}

				return;
			}

			// Keeps a plain pointer, so the texture has to stay alive until recordBatch() has run
			// for this frame.
			m_notedTargets[m_notedCount++] = {overflowCensusName(target.label), target.texture};
		}
	}

	void
	OverflowCensus::recordBatch (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::TextureInterface * sceneColour, const Vulkan::TextureInterface * toneMapInput,
		bool toneMapperRan, const IrradianceProbeVolume * probeVolume, Vulkan::GPUProfiler * profiler)
	{
		std::optional< IrradianceProbeVolume::CensusView > probeView;

		/* The atlas is only asked for when there is something to count. */
		if ( probeVolume != nullptr && this->isCreated() && m_armedThisFrame )
		{
			// A frame that runs only a self-test leaves the view empty, as gatherChannels() would
			// not use it.
			probeView = probeVolume->irradianceCensusView();
		}

		this->recordBatch(commandBuffer, frameIndex, sceneColour, toneMapInput, toneMapperRan, probeView, profiler);
	}

	void
	OverflowCensus::recordBatch (const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, const Vulkan::TextureInterface * sceneColour, const Vulkan::TextureInterface * toneMapInput,
		bool toneMapperRan, const std::optional< IrradianceProbeVolume::CensusView > & probeView, Vulkan::GPUProfiler * profiler)
	{
		/* Step 1: something to count, into a slot that exists. */
		if ( !this->isCreated() || (!m_armedThisFrame && m_frameSelfTestTicket == 0) || frameIndex >= m_slots.size() )
		{
			return;
		}

		// The fills, copies and dispatches recorded from here on are not allowed inside a render
		// pass, so the command buffer must be outside one.
		auto & slot = m_slots[frameIndex];

		/* Step 2: the slot's previous batch was never read. */
		if ( slot.pending )
		{
			// The new batch overwrites the old counts, so they are given up and the loss shows in
			// the window's stale slots.
			slot.pending = false;

			this->countStaleSlot();
		}

		/* Step 3: the channels. */
		const auto candidates = this->gatherChannels(sceneColour, toneMapInput, probeView);

		if ( candidates.empty() )
		{
			return;
		}

		/* Step 4: the batch. */
		if ( profiler != nullptr )
		{
			profiler->beginScope(commandBuffer, "OverflowCensus");
		}

		const auto recorded = this->recordChannels(commandBuffer, slot, candidates);

		if ( profiler != nullptr )
		{
			profiler->endScope(commandBuffer);
		}

		// This describes what the GPU will write, for harvest() to check and name. It follows
		// recordChannels() because that call decides selfTestIndex and channelCount.
		slot.frame = m_currentFrame;
		// The ticket is attached only if the self-test channel was really recorded. Otherwise the
		// request stays open and a later frame tries again.
		slot.selfTestTicket = slot.selfTestIndex != NoSelfTestChannel ? m_frameSelfTestTicket : 0;
		slot.toneMapperRan = toneMapperRan;
		// False when the batch was recorded for a self-test alone; publishHarvest() then leaves
		// the report and the window untouched.
		slot.counted = m_armedThisFrame;
		// When no channel could be bound there is nothing to harvest, even though the clears and
		// the copy were recorded.
		slot.pending = recorded > 0;
	}

	OverflowCensus::Candidates
	OverflowCensus::gatherChannels (const Vulkan::TextureInterface * sceneColour, const Vulkan::TextureInterface * toneMapInput, const std::optional< IrradianceProbeVolume::CensusView > & probeView)
	{
		Candidates candidates;
		/* A pending self-test keeps the last channel. */
		const auto capacity = m_frameSelfTestTicket != 0 ? OverflowCensusChannelCount - 1 : OverflowCensusChannelCount;

		// The order of gathering is the order of priority: scene colour, tone-mapper input, noted
		// targets, then the probe atlas. With a self-test pending, seven of the eight channels are
		// left for them.
		if ( m_armedThisFrame )
		{
			this->gatherTexture(candidates, capacity, overflowCensusName("SceneColour"), sceneColour);
			this->gatherTexture(candidates, capacity, overflowCensusName("ToneMapInput"), toneMapInput);

			for ( uint32_t index = 0; index < m_notedCount; ++index )
			{
				this->gatherTexture(candidates, capacity, m_notedTargets[index].name, m_notedTargets[index].texture);
			}

			// The last condition keeps the interior at least one texel wide, so the subtraction
			// below cannot wrap. It also rejects a stride of 0, by which the expected count would
			// divide.
			if ( probeView.has_value() && probeView->imageView != nullptr && candidates.size() < capacity && 2 * probeView->border < probeView->tileStride )
			{
				const auto & view = *probeView;
				const auto interior = view.tileStride - 2 * view.border;

				Candidate probe;
				probe.name = overflowCensusName("ProbeIrradiance");
				probe.view = view.imageView.get();
				// The layout passed here goes into the descriptor and has to be the one the image
				// is in when the dispatch runs.
				probe.layout = VK_IMAGE_LAYOUT_GENERAL;
				probe.width = view.width;
				probe.height = view.height;
				probe.layers = view.layerCount;
				probe.tile = view.tileStride;
				probe.border = view.border;
				// Mirrors the tile test of the shader. A stride of 8 with a border of 1 has 6 × 6
				// interiors; 160 × 64 texels in 3 layers then give 36 × 20 × 8 × 3 = 17280. The
				// divisions expect whole tiles in both directions.
				probe.expectedTexels = interior * interior * (view.width / view.tileStride) * (view.height / view.tileStride) * view.layerCount;
				probe.array = true;
				candidates.emplace_back(probe);
			}
		}

		// Independent of m_armedThisFrame, so a self-test also runs while the census is disarmed.
		// It goes last, into the channel held back for it.
		if ( m_frameSelfTestTicket != 0 && m_selfTestImageView != nullptr )
		{
			Candidate selfTest;
			selfTest.name = SelfTestName;
			selfTest.view = m_selfTestImageView.get();
			selfTest.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
			selfTest.width = SelfTestSide;
			selfTest.height = SelfTestSide;
			selfTest.expectedTexels = SelfTestTexels;
			selfTest.selfTest = true;
			candidates.emplace_back(selfTest);
		}

		return candidates;
	}

	void
	OverflowCensus::gatherTexture (Candidates & candidates, uint32_t capacity, const OverflowCensusName & name, const Vulkan::TextureInterface * texture)
	{
		// An absent texture is skipped without a message; a texture of the wrong kind below draws
		// a warning.
		if ( texture == nullptr || !texture->isCreated() )
		{
			return;
		}

		const auto image = texture->image();

		if ( image == nullptr || texture->imageView() == nullptr || texture->sampler() == nullptr )
		{
			return;
		}

		if ( texture->type() != VK_IMAGE_VIEW_TYPE_2D || !isCountableFormat(image->format()) )
		{
			// bindChannel() uses the same latch, so the first rejection of either sort silences
			// the later ones of both.
			if ( !m_rejectionLatch )
			{
				TraceWarning{TracerTag} << "The '" << overflowCensusNameText(name) << "' channel is not a 2D floating-point colour image: it is NOT counted (reported once).";

				m_rejectionLatch = true;
			}

			return;
		}

		if ( candidates.size() >= capacity )
		{
			if ( !m_capacityLatch )
			{
				TraceWarning{TracerTag} << "No census channel left for '" << overflowCensusNameText(name) << "': it is NOT counted (reported once).";

				m_capacityLatch = true;
			}

			return;
		}

		Candidate candidate;
		candidate.name = name;
		// A set texture makes bindChannel() use the texture's own view and sampler, while view
		// stays unused.
		candidate.texture = texture;
		candidate.width = image->width();
		candidate.height = image->height();
		// Covers level 0 alone, the level the shader fetches: 3840 × 2160 expects 8294400 texels.
		candidate.expectedTexels = image->width() * image->height();
		candidates.emplace_back(candidate);
	}

	// Records the whole GPU side of a batch and returns how many channels it holds. The counter
	// regions, the descriptor sets and slot.channels share one index, which harvest() relies on to
	// pair counts with names.
	uint32_t
	OverflowCensus::recordChannels (const Vulkan::CommandBuffer & commandBuffer, Slot & slot, const Candidates & candidates)
	{
		const auto & counters = *slot.counterBuffer;

		/* Step 1: the channels' regions cleared, the frame number ahead of them. */
		commandBuffer.fill(counters, m_channelStride, VK_WHOLE_SIZE, 0);
		// The update writes region 0 and the fill starts at region 1, so the two need no barrier
		// between them. The value goes into the command buffer as it is recorded, so
		// m_currentFrame may change afterwards.
		commandBuffer.update(counters, 0, sizeof(m_currentFrame), &m_currentFrame);

		/* Step 2: the clears and whatever drew the images before the dispatches. */
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT},
			VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Step 3: one dispatch a channel, each into its own region. */
		const Vulkan::ComputePipeline * bound = nullptr;
		uint32_t recorded = 0;
		slot.selfTestIndex = NoSelfTestChannel;

		for ( const auto & candidate : candidates )
		{
			// A candidate that cannot be bound leaves its index to the next one. The used regions
			// therefore stay contiguous, and one copy covers them.
			const auto & set = *slot.descriptorSets[recorded];

			if ( !this->bindChannel(set, candidate) )
			{
				continue;
			}

			const auto * pipeline = candidate.array ? m_pipelineArray.get() : m_pipeline2D.get();

			// Consecutive candidates of the same kind share one bind; only a switch between plain
			// and array images binds again.
			if ( pipeline != bound )
			{
				commandBuffer.bind(*pipeline);
				bound = pipeline;
			}

			const Extent extent{candidate.width, candidate.height, candidate.tile, candidate.border};

			commandBuffer.bind(set, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
			commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(extent), &extent);
			// The third size is the layer count, since the array shader takes its layer from the
			// invocation's z. The dispatches need no barrier between them, because each writes
			// only its own region.
			commandBuffer.dispatch(groups(candidate.width), groups(candidate.height), candidate.layers);

			slot.channels[recorded] = {candidate.name, candidate.expectedTexels};

			if ( candidate.selfTest )
			{
				slot.selfTestIndex = recorded;
			}

			++recorded;
		}

		slot.channelCount = recorded;

		/* Step 4: the counts before the copy; the passes after the census wait for its reads. */
		commandBuffer.pipelineBarrier(Vulkan::Sync::MemoryBarrier{VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		/* Step 5: the frame number and the recorded regions to the host. */
		const auto bytes = (recorded + 1) * m_channelStride;

		// Three recorded channels copy four strides: the frame number's region and theirs.
		// harvest() computes the same size for its invalidation.
		commandBuffer.copy(counters, *slot.readbackBuffer, 0, 0, bytes);
		// Makes the copied bytes available to host reads; waiting on a fence does not do that by
		// itself.
		commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{slot.readbackBuffer->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, 0, bytes},
			VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);

		return recorded;
	}

	bool
	OverflowCensus::bindChannel (const Vulkan::DescriptorSet & set, const Candidate & candidate)
	{
		// Vulkan forbids writing a set that a pending command buffer uses, which is why each frame
		// slot has sets of its own. The write also has to come before the set is bound in
		// recordChannels().
		const bool written = candidate.texture != nullptr ? set.writeCombinedImageSampler(0, *candidate.texture) : set.writeCombinedImageSampler(0, *candidate.view, *m_sampler, candidate.layout);

		if ( !written && !m_rejectionLatch )
		{
			TraceError{TracerTag} << "Unable to bind the '" << overflowCensusNameText(candidate.name) << "' channel: it is NOT counted (reported once).";

			m_rejectionLatch = true;
		}

		return written;
	}

	/* ---- The read-back. ---- */

	void
	OverflowCensus::harvest (uint32_t frameIndex)
	{
		/* Step 1: a batch waits in the slot. */
		if ( frameIndex >= m_slots.size() )
		{
			return;
		}

		// The GPU must have finished the batch by now. Run before recordBatch() takes the same
		// index again, or the counts are lost as a stale slot.
		auto & slot = m_slots[frameIndex];

		if ( !slot.pending || slot.mappedReadback == nullptr )
		{
			return;
		}

		// Cleared before the frame check, so a batch that turns out to be stale is counted once
		// and not tried again.
		slot.pending = false;

		/* Step 2: the read-back is of the recorded frame. */
		const auto bytes = (slot.channelCount + 1) * m_channelStride;
		// On memory that is not host-coherent the processor could otherwise still see the contents
		// of an earlier frame.
		static_cast< void >(slot.readbackBuffer->invalidateMappedMemory(0, bytes));

		const auto * base = static_cast< const uint8_t * >(slot.mappedReadback);
		uint64_t frame = 0;
		std::memcpy(&frame, base, sizeof(frame));

		// The number comes from the same command buffer as the counts. If the slot says 12 and the
		// buffer still holds 9, the copy of frame 12 never reached it, and the old counts must not
		// pass for new ones.
		if ( frame != slot.frame )
		{
			this->countStaleSlot();

			return;
		}

		/* Step 3: the report and the self-test entry. */
		OverflowCensusReport report;
		report.frame = slot.frame;
		report.toneMapped = slot.toneMapperRan;
		report.valid = true;

		std::optional< OverflowCensusChannel > selfTestEntry;

		for ( uint32_t channel = 0; channel < slot.channelCount; ++channel )
		{
			ChannelCounters counters;
			std::memcpy(&counters, base + (channel + 1) * m_channelStride, sizeof(counters));

			const auto & recorded = slot.channels[channel];
			const auto entry = channelEntry(recorded.name, recorded.expectedTexels, counters);

			// The self-test is kept out of the report, as its deliberate NaNs and infinities would
			// otherwise look like overflow in the frame.
			if ( channel == slot.selfTestIndex )
			{
				selfTestEntry = entry;
			}
			else
			{
				report.entries[report.channelCount++] = entry;
			}
		}

		this->publishHarvest(slot, report, selfTestEntry);
	}

	void
	OverflowCensus::publishHarvest (const Slot & slot, const OverflowCensusReport & report, const std::optional< OverflowCensusChannel > & selfTestEntry)
	{
		/* Step 4: stored under the mutex, the waiters woken after it. */
		{
			// The lock ends before the waiters are woken and the messages traced, so a woken
			// thread does not run straight into a held mutex.
			const std::lock_guard< std::mutex > lock{m_mutex};

			if ( slot.counted )
			{
				m_lastReport = report;

				// Harvests lag behind recording. After a reset at frame 100, the batch of frame 98
				// may still arrive: it updates the last report but stays out of the window, which
				// starts with frame 101.
				if ( m_window.startsAfterFrame < report.frame )
				{
					this->accumulateWindowLocked(report);
				}
			}

			if ( selfTestEntry.has_value() )
			{
				m_selfTest.entry = *selfTestEntry;
				m_selfTest.frame = slot.frame;
				m_selfTest.ran = true;
				m_selfTest.passed = selfTestPassed(*selfTestEntry);
				// Set under the same lock as the result, so a waiter that sees its ticket
				// completed also reads a result at least that recent. One run completes every
				// ticket up to its own: ticket 5 also satisfies those who wait for 3 and 4.
				m_completedTicket = std::max(m_completedTicket, slot.selfTestTicket);
			}
		}

		if ( selfTestEntry.has_value() )
		{
			// Wakes all, since several callers may be waiting for different tickets.
			m_selfTestDone.notify_all();

			const auto & entry = *selfTestEntry;

			if ( selfTestPassed(entry) )
			{
				TraceSuccess{TracerTag} << "Self-test PASSED on frame " << slot.frame << ": tested " << entry.testedTexels << ", NaN " << entry.nanTexels << ", Inf " << entry.infTexels
					<< ", ceiling " << entry.ceilingTexels << ", peak " << entry.peakFinite << ".";
			}
			else
			{
				TraceError{TracerTag} << "Self-test FAILED on frame " << slot.frame << ": expected tested " << SelfTestTested << ", NaN " << SelfTestNaN << ", Inf " << SelfTestInf
					<< ", ceiling " << SelfTestCeiling << ", peak 65472; measured tested " << entry.testedTexels << ", NaN " << entry.nanTexels << ", Inf " << entry.infTexels
					<< ", ceiling " << entry.ceilingTexels << ", peak " << entry.peakFinite << ". The census is BLIND on this machine: no count it reports here can be trusted.";
			}
		}

		/* Step 5: an untrustworthy channel, told until a clean frame. */
		if ( !slot.counted )
		{
			// A batch that ran only the self-test says nothing about the frame's channels and must
			// not reset the latch below.
			return;
		}

		const auto entries = std::span{report.entries}.first(report.channelCount);
		const auto invalid = std::ranges::find_if(entries, &OverflowCensusChannel::invalid);

		if ( invalid == entries.end() )
		{
			// A frame without an invalid channel arms the message again, so each new spell of bad
			// counts is told once.
			m_invalidLatch = false;
		}
		else if ( !m_invalidLatch )
		{
			TraceError{TracerTag} << "Channel '" << overflowCensusNameText(invalid->name) << "' tested " << invalid->testedTexels << " texels where " << invalid->expectedTexels
				<< " were expected: its counts cannot be trusted (reported until a clean frame).";

			m_invalidLatch = true;
		}
	}

	// Takes m_mutex itself, so the caller must not hold it: a std::mutex cannot be locked twice by
	// one thread.
	void
	OverflowCensus::countStaleSlot ()
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		++m_window.staleSlots;
	}

	/* ---- The window and the readers. ---- */

	void
	OverflowCensus::accumulateWindow (const OverflowCensusReport & report)
	{
		// For callers that do not hold the mutex. Unlike publishHarvest(), it adds the report
		// without comparing its frame with startsAfterFrame.
		const std::lock_guard< std::mutex > lock{m_mutex};

		this->accumulateWindowLocked(report);
	}

	// Adds one report to the window; m_mutex must be held. Channels are matched by name rather
	// than by position, because an image missing from one frame shifts those behind it.
	void
	OverflowCensus::accumulateWindowLocked (const OverflowCensusReport & report) noexcept
	{
		if ( m_window.frames == 0 )
		{
			m_window.firstFrame = report.frame;
		}

		m_window.lastFrame = report.frame;
		++m_window.frames;

		bool overflowed = false;
		// The count is limited to the array's length, so a report with too large a channelCount
		// cannot be read past its end.
		const auto entries = std::span{report.entries}.first(std::min(report.channelCount, OverflowCensusChannelCount));

		for ( const auto & entry : entries )
		{
			/* An untrustworthy channel stays out of the window. */
			if ( entry.invalid )
			{
				// Its counts do not mark the frame as overflowing either, though the frame itself
				// has already been counted.
				continue;
			}

			// The three classes exclude one another, so the sum is a number of texels and none is
			// counted twice.
			const auto overflow = entry.nanTexels + entry.infTexels + entry.ceilingTexels;
			overflowed = overflowed || overflow > 0;

			const auto known = std::span{m_window.channels}.first(m_window.channelCount);
			auto channel = std::ranges::find(known, entry.name, &OverflowCensusWindowChannel::name);

			if ( channel == known.end() )
			{
				// With all places taken, a new name gets no record, but its overflow has already
				// marked the frame.
				if ( m_window.channelCount == OverflowCensusChannelCount )
				{
					continue;
				}

				m_window.channels[m_window.channelCount] = OverflowCensusWindowChannel{.name = entry.name};
				++m_window.channelCount;
			}

			// For a new name, channel is the end of the known span, so its distance from the start
			// is the index just filled: with three known channels it is 3.
			auto & record = m_window.channels[static_cast< size_t >(channel - known.begin())];
			++record.framesCounted;

			if ( overflow > 0 )
			{
				++record.framesOverflowing;
			}

			// The strict comparison keeps the earliest frame when a later one reaches the same
			// maximum.
			if ( overflow > record.maxOverflow )
			{
				record.maxOverflow = overflow;
				record.maxOverflowFrame = report.frame;
			}

			record.maxPeakFinite = std::max(record.maxPeakFinite, entry.peakFinite);
		}

		// Counted once per frame, however many of its channels overflowed.
		if ( overflowed )
		{
			++m_window.framesWithOverflow;
		}
	}

	// Empties the window, stale slots included, and returns the last frame that will not count in
	// it. The last report and the self-test record are kept.
	uint64_t
	OverflowCensus::resetWindow ()
	{
		const std::lock_guard< std::mutex > lock{m_mutex};

		m_window = OverflowCensusWindow{};
		m_window.startsAfterFrame = m_lastPreparedFrame.load(std::memory_order_acquire);

		return m_window.startsAfterFrame;
	}

	OverflowCensusSnapshot
	OverflowCensus::snapshot () const
	{
		OverflowCensusSnapshot snapshot;
		snapshot.available = this->isCreated();
		snapshot.armed = armed.load(std::memory_order_acquire);

		// One lock covers all three copies, so the report, the window and the self-test belong to
		// the same moment. The two flags above are read before it.
		const std::lock_guard< std::mutex > lock{m_mutex};

		snapshot.lastReport = m_lastReport;
		snapshot.window = m_window;
		snapshot.selfTest = m_selfTest;

		return snapshot;
	}

	// Asks the frame loop for a self-test and blocks until a harvest completes it or the timeout
	// passes. Calling it from the thread that records and harvests could only time out, because
	// that thread would be waiting for itself.
	OverflowCensusSelfTest
	OverflowCensus::runSelfTest (std::chrono::milliseconds timeout)
	{
		if ( !this->isCreated() )
		{
			return {};
		}

		/* The request only ever rises: a later caller's lower ticket must not hide an earlier one's. */
		const auto ticket = m_ticketCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
		auto requested = m_requestedTicket.load(std::memory_order_acquire);

		// A failed exchange reloads requested, and the loop ends as soon as the stored ticket is
		// at least this one. If ticket 5 got in before 4, the caller with 4 leaves it there, and
		// the run for 5 serves both.
		while ( requested < ticket && !m_requestedTicket.compare_exchange_weak(requested, ticket, std::memory_order_acq_rel) )
		{
		}

		std::unique_lock< std::mutex > lock{m_mutex};

		// The condition is checked under the lock before the first wait and after each wake-up, so
		// neither an early completion nor a spurious wake-up is mistaken.
		if ( m_selfTestDone.wait_for(lock, timeout, [this, ticket] { return m_completedTicket >= ticket; }) )
		{
			return m_selfTest;
		}

		lock.unlock();

		/* No frame counted it in time: no later frame records it for this request. */
		auto expected = ticket;
		// Withdraws the request only if it is still this caller's. When ticket 6 has replaced 5,
		// the exchange fails and the newer request stays.
		static_cast< void >(m_requestedTicket.compare_exchange_strong(expected, 0, std::memory_order_acq_rel));

		return {};
	}
}
