/*
 * Drives a small state machine that records compute work and blits into the caller's command
 * buffer. recordStage() compares the frame's inputs with m_inputs, the snapshot the last cycle
 * started from, and advances m_stage through capture, irradiance and prefilter on the ring set at
 * m_ringIndex. The last prefilter level leaves the finished set in m_pending, where it waits until
 * onSubmitted() learns whether the commands went to the device. Only then does it move to m_ready,
 * which takePublication() empties under the mutex, and after a large change also to m_immediate.
 * Each frame therefore has to call recordStage() first and onSubmitted() afterwards.
 */
#include "SkyEnvironment.hpp"

#include <algorithm>
#include <cmath>

#include "AtmosphereGLSL.hpp"
#include "Compute/IBLBaker.hpp"
#include "IBLTexture.hpp"
#include "Renderer.hpp"
#include "SkyAtmosphere.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Inputs = SkyEnvironment::Inputs;
		using CubeBarrier = Compute::IBLBaker::CubeBarrier;

		// Each invocation fills one texel, its z index choosing the cube face in Vulkan's layer
		// order (+X, -X, +Y, -Y, +Z, -Z). Texel centres map to -1..1: at size 64, texel 0 gives 2
		// * 0.5 / 64 - 1 = -0.984 and texel 63 gives +0.984, so no sample lies exactly on a face
		// edge. The looked-up radiance is scaled by the second frame texel's rgb before grading,
		// so the grade is baked into the cubemap.
		constexpr auto CaptureFunctions{R"(layout(set = 0, binding = 1) uniform sampler2D skyViewLut;
layout(set = 0, binding = 2) uniform sampler2D frameTexture;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2DArray captureFaces;

layout(push_constant) uniform CapturePushConstants
{
	vec4 tintIntensity;
	float saturation;
	uint size;
} capture;

vec3 faceDirection (uint face, vec2 st)
{
	const float s = st.x;
	const float t = st.y;

	switch ( face )
	{
		case 0u : return vec3(1.0, -t, -s);
		case 1u : return vec3(-1.0, -t, s);
		case 2u : return vec3(s, 1.0, t);
		case 3u : return vec3(s, -1.0, -t);
		case 4u : return vec3(s, -t, 1.0);
		default : return vec3(-s, -t, -1.0);
	}
}

void main ()
{
	const uvec3 texel = gl_GlobalInvocationID;

	if ( texel.x >= capture.size || texel.y >= capture.size )
	{
		return;
	}

	const vec2 st = 2.0 * (vec2(texel.xy) + 0.5) / float(capture.size) - 1.0;
	const vec3 direction = normalize(faceDirection(texel.z, st));
	const vec4 frame0 = texelFetch(frameTexture, ivec2(0, 0), 0);
	const vec4 frame1 = texelFetch(frameTexture, ivec2(1, 0), 0);
	const vec3 uv = atmSkyViewLookup(direction, frame0.xyz, frame1.w);
	const vec3 radiance = textureLod(skyViewLut, uv.xy, 0.0).rgb * frame1.rgb;

	imageStore(captureFaces, ivec3(texel), vec4(atmGrade(radiance, capture.tintIntensity, capture.saturation), 1.0));
}
)"};

		// Neither vector has to be unit length, as the dot product is divided by both lengths
		// under a single root: (0, 2, 0) and (0, 1, 1) give 2 / sqrt(4 * 2) = 0.707, or 45°.
		double
		cosineBetween (const SkyEnvironment::Vector3 & a, const SkyEnvironment::Vector3 & b) noexcept
		{
			// Doubles matter here: the cosine of 0.25° is only about 0.00001 below 1, so rounding
			// must stay far smaller than that.
			const auto dot = static_cast< double >(a[0]) * b[0] + static_cast< double >(a[1]) * b[1] + static_cast< double >(a[2]) * b[2];
			const auto lengths = std::sqrt((static_cast< double >(a[0]) * a[0] + static_cast< double >(a[1]) * a[1] + static_cast< double >(a[2]) * a[2]) *
				(static_cast< double >(b[0]) * b[0] + static_cast< double >(b[1]) * b[1] + static_cast< double >(b[2]) * b[2]));

			// A zero vector has no direction and counts as not turned, which also avoids a
			// division by zero.
			return lengths > 0.0 ? dot / lengths : 1.0;
		}

		double
		brightness (const Inputs & inputs) noexcept
		{
			return static_cast< double >(inputs.sunIlluminance[0]) + inputs.sunIlluminance[1] + inputs.sunIlluminance[2];
		}

		// Mirrors the shader's push constant block byte for byte: the vec4 at 0, the saturation at
		// 16 and the size at 20. The order of the fields has to follow any change to the GLSL.
		struct CapturePush
		{
			std::array< float, 4 > tintIntensity;
			float saturation;
			uint32_t size;
		};

		// Catches a size change only; two swapped fields of equal size would still pass.
		static_assert(sizeof(CapturePush) == SkyEnvironment::CapturePushConstantBytes);
	}

	SkyEnvironment::SkyEnvironment (std::string name)
		: m_name{std::move(name)}
	{

	}

	// Defined here because the header only forward-declares the types held by unique_ptr, which
	// must be complete to be destroyed. Descriptor sets go before the pool they were allocated
	// from, and the pipeline before its layout. Cubemaps already handed out in a Publication live
	// on through its shared pointers.
	SkyEnvironment::~SkyEnvironment ()
	{
		for ( auto & ringSet : m_ring )
		{
			ringSet.captureSet.reset();
			ringSet.bindings.reset();
		}

		m_capturePipeline.reset();
		m_pool.reset();
		m_pipelineLayout.reset();
		m_setLayout.reset();
	}

	std::string
	SkyEnvironment::captureShaderSource ()
	{
		// The order matters because GLSL needs declarations before use: the capture code calls
		// functions and reads the uniform block that the earlier pieces supply. The block takes
		// binding 0, and the capture code continues with 1 to 3.
		return std::string{"#version 450\n\nlayout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;\n\n"} +
			AtmosphereGLSL::uniformBlockGLSL(0, 0) + AtmosphereGLSL::sharedFunctionsGLSL() + CaptureFunctions;
	}

	bool
	SkyEnvironment::differsFrom (const Inputs & last, const Inputs & candidate) noexcept
	{
		if ( cosineBetween(last.sunDirection, candidate.sunDirection) < CycleCosine )
		{
			return true;
		}

		// The illuminance, the tint with its intensity, and the saturation are all tested one by
		// one, so a change of hue at constant brightness is noticed too.
		const std::array< std::pair< float, float >, 8 > scalars{{
			{last.sunIlluminance[0], candidate.sunIlluminance[0]}, {last.tintIntensity[0], candidate.tintIntensity[0]},
			{last.sunIlluminance[1], candidate.sunIlluminance[1]}, {last.tintIntensity[1], candidate.tintIntensity[1]},
			{last.sunIlluminance[2], candidate.sunIlluminance[2]}, {last.tintIntensity[2], candidate.tintIntensity[2]},
			{last.tintIntensity[3], candidate.tintIntensity[3]}, {last.saturation, candidate.saturation}
		}};

		return std::any_of(scalars.begin(), scalars.end(), [] (const auto & pair) {
			const auto [before, after] = pair;

			// The tolerance is relative to the old value: from 10, a step to 10.2 counts (0.2 >
			// 0.1) and one to 10.05 does not. The 0.001 floor keeps the tolerance above zero when
			// the old value is 0.
			return std::abs(static_cast< double >(after) - before) > 0.01 * std::max(0.001, std::abs(static_cast< double >(before)));
		});
	}

	bool
	SkyEnvironment::brightnessJumped (const Inputs & last, const Inputs & candidate) noexcept
	{
		const auto a = brightness(last);
		const auto b = brightness(candidate);

		// Symmetric in both directions: 3 to 7 jumps (7 > 6) and so does 3 to 1.4 (3 > 2.8). The
		// floor stops tiny night values from counting, as 0 to 0.0015 stays under 0.002.
		return std::max(a, b) > 2.0 * std::max(0.001, std::min(a, b));
	}

	bool
	SkyEnvironment::isLargeChange (const Inputs & last, const Inputs & candidate) noexcept
	{
		return cosineBetween(last.sunDirection, candidate.sunDirection) < LargeChangeCosine || brightnessJumped(last, candidate);
	}

	bool
	SkyEnvironment::cycleNeeded (const Inputs & candidate) const noexcept
	{
		// m_inputs stays fixed between cycles, so a slow drift adds up until it crosses a
		// threshold instead of being missed frame by frame. The invalidated flag covers dropped
		// work: m_published and m_inputs may by then already describe a result that never reached
		// the device.
		return !m_published || m_invalidated || differsFrom(m_inputs, candidate);
	}

	bool
	SkyEnvironment::largeChange (const Inputs & candidate) const noexcept
	{
		// Until a first cycle has been recorded there is no earlier result to be out of date, so
		// the first cycle is neither restarted nor squeezed into one frame.
		return m_published && isLargeChange(m_inputs, candidate);
	}

	bool
	SkyEnvironment::create (Renderer & renderer, const SkyAtmosphere & atmosphere)
	{
		// Messages end with an opening quote; the lambda adds the name and the closing quote, and
		// returns false so that callers can return its result directly.
		const auto fail = [this] (const char * message) {
			TraceError{TracerTag} << message << m_name << "' !";

			return false;
		};

		/* Step 1: the tables to capture. */
		if ( !atmosphere.isCreated() || atmosphere.parametersBuffer() == nullptr )
		{
			return fail("The atmosphere of the sky '");
		}

		const auto & device = renderer.device();
		auto * baker = renderer.iblBaker();

		/* Step 2: the capture pass. */
		m_setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, m_name + "SkyEnvironmentDSLayout");
		// Bindings and types must match captureShaderSource(): the uniform block, the sky-view
		// table, the frame texture and the storage image of the faces.
		const auto declared = m_setLayout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			m_setLayout->declare({1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			m_setLayout->declare({2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) &&
			m_setLayout->declare({3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});

		if ( !declared || !m_setLayout->createOnHardware() )
		{
			return fail("Unable to create the descriptor set layout of the sky environment '");
		}

		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, m_name + "SkyEnvironmentPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, CapturePushConstantBytes}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			return fail("Unable to create the pipeline layout of the sky environment '");
		}

		const auto module = renderer.shaderManager().getShaderModuleFromSourceCode(device, "SkyEnvironmentCaptureCS", Tessaline::ShaderType::ComputeShader, captureShaderSource());

		if ( module == nullptr )
		{
			return fail("Unable to compile the capture shader of the sky environment '");
		}

		m_capturePipeline = std::make_unique< Vulkan::ComputePipeline >(device, m_pipelineLayout);

		if ( !m_capturePipeline->setShaderModule(*module) || !m_capturePipeline->createOnHardware() )
		{
			return fail("Unable to create the capture pipeline of the sky environment '");
		}

		// Sized exactly for one capture set per ring entry: 6 uniform buffers, 12 samplers and 6
		// storage images. A further binding in the layout needs its share here as well.
		m_pool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{
			{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, RingSize}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 * RingSize}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, RingSize}
		}, RingSize, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !m_pool->createOnHardware() )
		{
			return fail("Unable to create the descriptor pool of the sky environment '");
		}

		/* Step 3: the ring. */
		const auto & skyView = atmosphere.skyViewTexture();
		const auto & frame = atmosphere.frameTexture();

		for ( auto & ringSet : m_ring )
		{
			ringSet.capture = std::make_shared< IBLTexture >(IBLTexture::Role::EnvironmentCapture);
			ringSet.irradiance = std::make_shared< IBLTexture >(IBLTexture::Role::IrradianceCubemap);
			ringSet.prefiltered = std::make_shared< IBLTexture >(IBLTexture::Role::PrefilteredCubemap);

			if ( !ringSet.capture->create(renderer) || !ringSet.irradiance->create(renderer) || !ringSet.prefiltered->create(renderer) )
			{
				return fail("Unable to create the textures of the sky environment '");
			}

			ringSet.captureSet = std::make_unique< Vulkan::DescriptorSet >(m_pool, m_setLayout);
			// These descriptors are written once and never refreshed by recordStage(), so the
			// atmosphere's buffer and both textures must stay the same objects while captures are
			// recorded. The textures must be in the shader-read layout when the dispatch runs,
			// while the capture's level 0 is written in the general layout.
			const auto written = ringSet.captureSet->create() &&
				ringSet.captureSet->writeUniformBuffer(0, {atmosphere.parametersBuffer()->handle(), 0, AtmosphereGLSL::UniformBlockBytes}) &&
				ringSet.captureSet->writeCombinedImageSampler(1, *skyView.imageView(), *skyView.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) &&
				ringSet.captureSet->writeCombinedImageSampler(2, *frame.imageView(), *frame.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) &&
				ringSet.captureSet->writeStorageImage(3, *ringSet.capture->storageView(0), VK_IMAGE_LAYOUT_GENERAL);

			if ( !written )
			{
				return fail("Unable to write the capture descriptor set of the sky environment '");
			}

			if ( baker != nullptr && baker->ensureEnvironmentPipelines() )
			{
				ringSet.bindings = baker->createEnvironmentBindings(*ringSet.capture, *ringSet.irradiance, *ringSet.prefiltered);
			}

			// One test covers three failures: no baker, baker pipelines that could not be
			// prepared, and bindings that could not be created.
			if ( ringSet.bindings == nullptr )
			{
				return fail("Unable to bind the bakes of the sky environment '");
			}
		}

		TraceSuccess{TracerTag} << "Sky environment '" << m_name << "': a ring of " << RingSize << " sets (capture " << CaptureSize << "², irradiance " <<
			Compute::IBLBaker::IrradianceSize << "², prefiltered " << Compute::IBLBaker::PrefilteredSize << "² × " <<
			m_ring[0].prefiltered->mipLevels() << "), one stage per frame.";

		return true;
	}

	void
	SkyEnvironment::recordStage (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const SkyAtmosphere & atmosphere, const Inputs & inputs)
	{
		/* Step 1. */
		m_wholeCycleThisFrame = false;

		if ( m_disabled )
		{
			return;
		}

		/* Step 2: created once, lazily; a failure is final. */
		if ( !m_created )
		{
			if ( !this->create(renderer, atmosphere) )
			{
				TraceError{TracerTag} << "The sky environment '" << m_name << "' is disabled: the scene keeps its previous IBL.";
				// Later calls return at the top, so a half-built ring is never used; what was
				// created stays in the members until destruction.
				m_disabled = true;

				return;
			}

			m_created = true;
		}

		/* Step 3: a direction that cannot be used starts nothing. */
		const auto & direction = inputs.sunDirection;
		// Squaring in double cannot overflow for finite floats, so a non-finite result means an
		// infinite or NaN component.
		const auto squaredLength = static_cast< double >(direction[0]) * direction[0] + static_cast< double >(direction[1]) * direction[1] + static_cast< double >(direction[2]) * direction[2];

		if ( !std::isfinite(squaredLength) || squaredLength <= 0.0 )
		{
			if ( m_stage != 0 )
			{
				// A running cycle works from the stored m_inputs, so it can finish without a
				// usable direction this frame.
				this->recordNextStage(renderer, commandBuffer);
			}

			return;
		}

		/* Step 4: the candidate. */
		auto candidate = inputs;
		const auto length = std::sqrt(squaredLength);
		// Publications carry this direction, so it is normalised first: (0, 3, 4) becomes (0, 0.6,
		// 0.8).
		candidate.sunDirection = {static_cast< float >(direction[0] / length), static_cast< float >(direction[1] / length), static_cast< float >(direction[2] / length)};

		/* Step 5: a running cycle goes on, or restarts at once after a large change. */
		if ( m_stage != 0 )
		{
			if ( this->largeChange(candidate) )
			{
				// The restart reuses the same ring set, which is possible because an unfinished
				// set has not been handed out. The prefilter level needs no reset here, as the
				// irradiance stage sets it to 0.
				m_inputs = candidate;
				m_largeChange = true;
				m_stage = 1;
				m_wholeCycleThisFrame = true;
				this->recordRemainingStages(renderer, commandBuffer);
			}
			else
			{
				// Smaller changes are left aside while a cycle runs, so that all its stages belong
				// to one set of inputs; cycleNeeded() picks them up once the stage is back to 0.
				this->recordNextStage(renderer, commandBuffer);
			}

			return;
		}

		/* Step 6: a new cycle when the sky changed enough. */
		if ( !this->cycleNeeded(candidate) )
		{
			return;
		}

		// These comparisons have to come before m_inputs is overwritten below; afterwards the
		// candidate would be compared with itself.
		const auto firstCycle = !m_published;
		const auto turnedFar = !firstCycle && cosineBetween(m_inputs.sunDirection, candidate.sunDirection) < LargeChangeCosine;
		const auto jumped = !firstCycle && !turnedFar && brightnessJumped(m_inputs, candidate);

		m_inputs = candidate;
		m_invalidated = false;
		m_stage = 1;
		m_largeChange = turnedFar || jumped;

		if ( m_largeChange )
		{
			m_wholeCycleThisFrame = true;
			this->recordRemainingStages(renderer, commandBuffer);
		}
		else
		{
			this->recordNextStage(renderer, commandBuffer);
		}
	}

	void
	SkyEnvironment::recordRemainingStages (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer)
	{
		/* 1 capture + 1 irradiance + the prefilter levels: bounded by the stage count. */
		for ( uint32_t step = 0; step < 16 && m_stage != 0; ++step )
		{
			// The step limit also ends the loop when no baker is available, since
			// recordNextStage() then returns without advancing m_stage.
			this->recordNextStage(renderer, commandBuffer);
		}
	}

	void
	SkyEnvironment::recordNextStage (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer)
	{
		auto & ringSet = m_ring[m_ringIndex];
		const auto * baker = renderer.iblBaker();

		if ( baker == nullptr )
		{
			return;
		}

		switch ( m_stage )
		{
			case 1 :
				this->recordCapture(commandBuffer, ringSet);
				m_stage = 2;
				break;

			case 2 :
				// Convolves the capture, so it can only follow stage 1, whose last barrier makes
				// every capture level readable by shaders.
				baker->recordIrradiance(commandBuffer, *ringSet.bindings, *ringSet.irradiance, CaptureSize, {});
				m_prefilterLevel = 0;
				m_stage = 3;
				break;

			case 3 :
				baker->recordPrefilterMip(commandBuffer, *ringSet.bindings, m_prefilterLevel, *ringSet.prefiltered, CaptureSize, {});
				m_prefilterLevel += 1;

				// One level per call, with the stage staying at 3 until the last one. With 6
				// levels, this case runs six times, which with the capture and the irradiance
				// makes eight steps.
				if ( m_prefilterLevel < ringSet.prefiltered->mipLevels() )
				{
					break;
				}

				for ( const auto * cubemap : {ringSet.capture.get(), ringSet.irradiance.get(), ringSet.prefiltered.get()} )
				{
					// The capture's barriers are recorded with the raw Vulkan handle, which cannot
					// update the image object, so its tracked layout is set by hand to the one the
					// cubemaps end in.
					cubemap->image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
				}

				// Held back rather than published, because the commands have only been recorded.
				// The shared pointers keep the cubemaps alive for whoever receives the result.
				m_pending = Publication{ringSet.capture, ringSet.irradiance, ringSet.prefiltered, m_inputs.sunDirection, m_largeChange};

				if ( !m_published )
				{
					TraceInfo{TracerTag} << "Sky environment '" << m_name << "': first IBL baked from the sky.";
					m_published = true;
				}

				// Moves on so that the finished set is written again only after the index has
				// passed through the other five; from 5 it wraps to 0.
				m_ringIndex = (m_ringIndex + 1) % RingSize;
				m_stage = 0;
				break;

			default :
				break;
		}
	}

	void
	SkyEnvironment::recordCapture (const Vulkan::CommandBuffer & commandBuffer, const RingSet & ringSet) const
	{
		const auto & capture = *ringSet.capture;
		const auto image = capture.image()->handle();
		const auto levels = capture.mipLevels();

		/* Steps 1 and 2: level 0 from the sky-view table. */
		Compute::IBLBaker::recordCubeBarrier(commandBuffer, image, CubeBarrier{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT,
			VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1});

		const CapturePush push{{m_inputs.tintIntensity[0], m_inputs.tintIntensity[1], m_inputs.tintIntensity[2], m_inputs.tintIntensity[3]}, m_inputs.saturation, CaptureSize};
		commandBuffer.bind(*m_capturePipeline);
		commandBuffer.bind(*ringSet.captureSet, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
		// 64 / 8 gives 8 groups of 8 texels per side, and 6 groups of depth 1 cover the faces.
		// CaptureSize must stay a multiple of 8, or the division would leave edge texels
		// unwritten.
		commandBuffer.dispatch(CaptureSize / 8, CaptureSize / 8, 6);

		/* Steps 3 to 5: the mip chain by linear blits. */
		Compute::IBLBaker::recordCubeBarrier(commandBuffer, image, CubeBarrier{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1});
		// The old contents of the lower levels may be discarded, as the blits below overwrite them
		// completely.
		Compute::IBLBaker::recordCubeBarrier(commandBuffer, image, CubeBarrier{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
			VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 1, levels - 1});

		for ( uint32_t level = 1; level < levels; ++level )
		{
			// Each level is half the one above: level 1 reads 64 and writes 32, level 6 reads 2
			// and writes 1. The minimum of 1 keeps a shift from giving an empty region.
			const auto source = static_cast< int32_t >(std::max(1U, CaptureSize >> (level - 1)));
			const auto destination = static_cast< int32_t >(std::max(1U, CaptureSize >> level));
			VkImageBlit region{};
			// All six faces go in one blit. The first offsets stay zero from the initialiser, and
			// the depth of 1 is required for a 2D image.
			region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 6};
			region.srcOffsets[1] = {source, source, 1};
			region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 6};
			region.dstOffsets[1] = {destination, destination, 1};
			commandBuffer.blitImage(*capture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *capture.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, region, VK_FILTER_LINEAR);

			// The level just written is the source of the next blit, so its write must be finished
			// and visible first. It also leaves the whole chain in the transfer-source layout,
			// which lets the last barrier convert every level at once.
			Compute::IBLBaker::recordCubeBarrier(commandBuffer, image, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
				VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, level, 1});
		}

		/* Step 6: every level sampled by the convolutions. */
		Compute::IBLBaker::recordCubeBarrier(commandBuffer, image, CubeBarrier{VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, levels});
	}

	void
	SkyEnvironment::onSubmitted (bool submitted)
	{
		// Cleared on each call, whatever the outcome, so an immediate result lasts for one frame.
		m_immediate.reset();

		if ( !submitted )
		{
			if ( m_stage != 0 || m_pending.has_value() )
			{
				// The recorded commands never ran, so the cubemaps cannot be relied on: the cycle
				// starts over from the capture. An earlier result still waiting in m_ready is
				// kept.
				m_pending.reset();
				m_stage = 0;
				m_invalidated = true;
			}

			return;
		}

		if ( !m_pending.has_value() )
		{
			return;
		}

		if ( m_pending->largeChange )
		{
			// Copied before the move below empties the contents, so a large change is offered
			// through both routes.
			m_immediate = m_pending;
		}

		const std::lock_guard< std::mutex > guard{m_publicationMutex};
		// A result nobody has taken yet is replaced by the newer one. The lock covers only
		// m_ready, the one member shared with the logics thread.
		m_ready = std::move(m_pending);
		m_pending.reset();
	}

	std::optional< SkyEnvironment::Publication >
	SkyEnvironment::takePublication ()
	{
		const std::lock_guard< std::mutex > guard{m_publicationMutex};
		auto publication = std::move(m_ready);
		// Moving from an optional leaves it engaged with a moved-from value, so without this reset
		// the next call would return a publication with null cubemaps.
		m_ready.reset();

		return publication;
	}
}
