/*
 * Renders the clouds of a scene as a full-screen pass that writes the composited colour and the
 * cloud transmittance to two targets. create() builds the targets, the render pass, the noise
 * texture and two pipeline variants, in an order where each step uses the previous ones. For each
 * frame, execute() has fillFrame() pack the camera, clouds, sun and ambient terms into one uniform
 * block, then picks the variant with or without cascaded shadows, writes its descriptor set and
 * records the pass. When something needed is absent or fails, it returns the input untouched.
 * Buffers and sets exist once per frame index, while scene state is read by render-state slot.
 */
#include "VolumetricClouds.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Base/Algorithms/WorleyNoise.hpp"
#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CloudShapeResource.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Scenes/CloudSet.hpp"
#include "Scenes/Component/CloudVolume.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/LightSet.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics::Effects::Atmosphere
{
	namespace
	{
		constexpr auto PlainVariantName{"VC_Clouds"};
		constexpr auto CascadeVariantName{"VC_Clouds_CSM"};
		// Both values must follow the OVL_CLOUDS_FRAME_BINDING defines in fragmentShaderSource().
		constexpr uint32_t PlainFrameBinding{3};
		constexpr uint32_t CascadeFrameBinding{4};

		[[nodiscard]]
		std::array< float, 4 >
		vec4 (const Base::Math::Vector< 3, float > & xyz, float w) noexcept
		{
			return {xyz[0], xyz[1], xyz[2], w};
		}
	}

	// Normalises the direction and converts the light to pre-exposed illuminance per channel. A
	// propagation of (0, -2, 0) becomes (0, -1, 0); a white light of 100000 with a pre-exposure of
	// 0.0001 gives 10 in each channel.
	VolumetricClouds::Sun
	VolumetricClouds::sunOf (const std::array< float, 3 > & propagation, const std::array< float, 3 > & color, float illuminance, float preExposure) noexcept
	{
		// Components large enough to overflow when squared give an infinite length, so they are
		// rejected below like NaN ones.
		const auto length = std::sqrt(propagation[0] * propagation[0] + propagation[1] * propagation[1] + propagation[2] * propagation[2]);

		/* A light without a direction lights nothing: normalising it would make the whole frame NaN. */
		if ( !std::isfinite(length) || length <= 0.0F )
		{
			return {};
		}

		Sun sun;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			sun.direction[axis] = propagation[axis] / length;
			sun.illuminance[axis] = color[axis] * illuminance * preExposure;
		}

		// A non-finite colour, intensity or exposure drops the sun altogether, because one bad
		// channel would spread through the march into the output.
		if ( !std::ranges::all_of(sun.illuminance, [] (float value) { return std::isfinite(value); }) )
		{
			return {};
		}

		return sun;
	}

	// Either appends one block at clouds[result.drawn] or records why the cloud was left out. The
	// tests run in a fixed order, so a cloud is counted under the first reason that applies, and
	// blocks stay contiguous from index 0.
	void
	VolumetricClouds::gatherCloud (const GatherInput & cloud, float time, GatherResult & result, std::array< CloudBlock, MaxCloudBlocks > & clouds) noexcept
	{
		if ( cloud.shapeSlot == Scenes::Component::CloudVolume::NoShapeSlot )
		{
			++result.withoutSlot;

			return;
		}

		if ( !cloud.shapeOnGPU )
		{
			++result.notOnGPU;

			return;
		}

		// Tested before the box, so a cloud arriving once the array is full raises the overflow
		// flag even if its box is degenerate.
		if ( result.drawn == MaxCloudBlocks )
		{
			result.overflow = true;

			return;
		}

		const auto & scale = cloud.frame.scalingFactor();
		// The absolute value keeps a mirrored frame from giving a negative size: a scale of -2
		// with a half extent of 50 yields 100.
		const float hx = std::abs(scale[0]) * cloud.halfExtents[0];
		const float hy = std::abs(scale[1]) * cloud.halfExtents[1];
		const float hz = std::abs(scale[2]) * cloud.halfExtents[2];

		// Written as a negated comparison so that a NaN extent also counts as degenerate. This
		// guards the division by hy below.
		if ( !(hx > DegenerateHalfExtent) || !(hy > DegenerateHalfExtent) || !(hz > DegenerateHalfExtent) )
		{
			++result.degenerate;

			return;
		}

		const auto & look = cloud.look;
		const auto & proportions = cloud.shapeProportions;
		const auto & axisY = cloud.frame.upwardVector();
		const auto & axisZ = cloud.frame.backwardVector();
		// Rebuilt from the two other axes, which keeps the basis right-handed.
		auto axisX = Base::Math::Vector< 3, float >::crossProduct(axisY, axisZ);
		axisX.normalize();

		// The factor is one over the four noise cells that the shader counts per texture repeat,
		// so the speed is in cells per unit of time.
		const float boiling = look.boilingSpeed * time * 0.25F;

		auto & block = clouds[result.drawn];
		// Extinction per unit length, chosen so that a vertical crossing at full density
		// accumulates the requested thickness: 10 over a half height of 50 gives 0.1, and 0.1
		// times 100 is 10 again.
		block.centerAndExtinction = vec4(cloud.frame.position(), look.opticalThickness / (2.0F * hy));
		block.axisX = vec4(axisX, hx);
		block.axisY = vec4(axisY, hy);
		block.axisZ = vec4(axisZ, hz);
		block.shape = {proportions[0], proportions[1], proportions[2], static_cast< float >(cloud.shapeSlot)};
		// Just the fraction of the boiling offset is sent, since the noise texture repeats every
		// 1: 3.3 and 0.3 look the same, and precision doesn't fade as time grows. The last value
		// turns distances stored in the shape into world lengths; taking the smallest ratio keeps
		// empty-space skips short enough for the least stretched axis.
		block.look = {std::clamp(look.erosion, 0.0F, 1.0F), look.detailFrequency, boiling - std::trunc(boiling),
			std::min({hx / proportions[0], hy / proportions[1], hz / proportions[2]})};
		// The tint is clamped because the shader uses it as a mix weight between white and the sky
		// hue.
		block.albedo = {look.scatteringAlbedo.red(), look.scatteringAlbedo.green(), look.scatteringAlbedo.blue(), std::clamp(look.skyTint, 0.0F, 1.0F)};

		++result.drawn;
	}

	VolumetricClouds::GatherResult
	VolumetricClouds::gatherClouds (const Scenes::CloudSet & cloudSet, uint32_t renderStateIndex, float time, std::array< CloudBlock, MaxCloudBlocks > & clouds) noexcept
	{
		GatherResult result;

		// Held for the whole walk, so the volume list can't change under the loop for code that
		// honours the same mutex.
		const std::lock_guard< std::mutex > lock{cloudSet.mutex()};

		for ( const auto & volume : cloudSet.volumes() )
		{
			const auto & shape = volume->shape();

			// Clouds that fail the condition below keep their default frame and look;
			// gatherCloud() returns before reading those fields, so the two sets of tests must
			// stay aligned.
			GatherInput cloud;
			cloud.shapeSlot = volume->shapeSlot();
			cloud.shapeOnGPU = shape != nullptr && shape->isCreated();

			/* The frame and the published state only matter for a cloud that can be drawn. */
			if ( cloud.shapeSlot != Scenes::Component::CloudVolume::NoShapeSlot && cloud.shapeOnGPU && result.drawn < MaxCloudBlocks )
			{
				cloud.shapeProportions = shape->proportions();
				cloud.frame = volume->worldFrameForRendering(renderStateIndex);
				cloud.halfExtents = volume->halfExtentsForRendering(renderStateIndex);
				cloud.look = volume->lookForRendering(renderStateIndex);
			}

			gatherCloud(cloud, time, result, clouds);
		}

		return result;
	}

	// Bakes three octaves of inverted Worley noise into one byte per texel, x varying fastest,
	// then y, then z, the order in which a tightly packed 3D image is uploaded.
	std::vector< uint8_t >
	VolumetricClouds::detailNoiseTexels ()
	{
		const Base::Algorithms::WorleyNoise< float > noise{DetailNoiseSeed, 4};
		std::vector< uint8_t > texels(static_cast< size_t >(DetailNoiseSize) * DetailNoiseSize * DetailNoiseSize);

		for ( uint32_t z = 0; z < DetailNoiseSize; ++z )
		{
			for ( uint32_t y = 0; y < DetailNoiseSize; ++y )
			{
				for ( uint32_t x = 0; x < DetailNoiseSize; ++x )
				{
					// Samples at texel centres, eight texels to one unit of noise space: x = 0
					// gives 0.0625.
					const float px = (static_cast< float >(x) + 0.5F) / 8.0F;
					const float py = (static_cast< float >(y) + 0.5F) / 8.0F;
					const float pz = (static_cast< float >(z) + 0.5F) / 8.0F;
					// The weights 1, 0.5 and 0.25 add up to 1.75, hence the divisor. Inverted
					// octaves of 0.8, 0.6 and 0.4 give 1.2 / 1.75, about 0.686, stored as 175.
					const float v = ((1.0F - noise.generate(px, py, pz)) + 0.5F * (1.0F - noise.generate(2.0F * px, 2.0F * py, 2.0F * pz)) +
						0.25F * (1.0F - noise.generate(4.0F * px, 4.0F * py, 4.0F * pz))) / 1.75F;

					texels[(static_cast< size_t >(z) * DetailNoiseSize + y) * DetailNoiseSize + x] = v < 0.0F ? 0 : static_cast< uint8_t >(std::lround(std::min(v, 1.0F) * 255.0F));
				}
			}
		}

		return texels;
	}

	VolumetricClouds::VolumetricClouds (Renderer & renderer, uint32_t stepCount, uint32_t lightStepCount, float groundAlbedo) noexcept
		: IndirectPostProcessEffect{renderer}, m_stepCount{stepCount}, m_lightStepCount{lightStepCount}, m_groundAlbedo{groundAlbedo}
	{

	}

	VolumetricClouds::~VolumetricClouds ()
	{
		this->destroy();
	}

	// Stops at the first failure and returns false; destroy() copes with whatever had been built
	// by then.
	bool
	VolumetricClouds::create (uint32_t width, uint32_t height)
	{
		auto & renderer = this->renderer();

		if ( renderer.bindlessTextureManager().descriptorSetLayout() == nullptr )
		{
			TraceError{TracerTag} << "The bindless texture table is not available: the cloud shapes cannot be read !";

			return false;
		}

		if ( !m_output.create(renderer, width, height, OutputFormat, "VC_Output") )
		{
			TraceError{TracerTag} << "Failed to create output target !";

			return false;
		}

		if ( !m_transmittance.create(renderer, width, height, TransmittanceFormat, "VC_Transmittance") )
		{
			TraceError{TracerTag} << "Failed to create the transmittance target !";

			return false;
		}

		// The order matters: the pass needs both targets, and the variants need the pass.
		if ( !this->createTargetsPass() || !this->createDetailNoise() || !this->createVariant(m_cascade, true) || !this->createVariant(m_plain, false) )
		{
			return false;
		}

		m_frameBuffers = this->createPerFrameUniformBuffers(sizeof(FrameBlock), TracerTag, "VC_Frame_UBO");

		if ( m_frameBuffers.empty() )
		{
			return false;
		}

		m_cascadeBuffers = this->createPerFrameUniformBuffers(sizeof(CascadedShadowGLSL::CascadeBlock), TracerTag, "VC_Cascade_UBO");

		return !m_cascadeBuffers.empty();
	}

	// Builds one pass with two colour attachments, so that colour and transmittance come out of a
	// single march.
	bool
	VolumetricClouds::createTargetsPass ()
	{
		auto & renderer = this->renderer();

		auto renderPass = std::make_shared< Vulkan::RenderPass >(renderer.device());
		// Previous contents are discarded, as the full-screen draw rewrites the whole target. The
		// final layout lets later passes sample the result without a further transition.
		renderPass->addAttachment(Vulkan::RenderPass::colorAttachment(OutputFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
		renderPass->addAttachment(Vulkan::RenderPass::colorAttachment(TransmittanceFormat, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));

		Vulkan::RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		subPass.addColorAttachment(1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		renderPass->addSubPass(subPass);
		// The two dependencies order this frame's writes after earlier fragment reads of the
		// targets, and later fragment reads after these writes.
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyBefore(Vulkan::RenderPass::FragmentShaderRead, Vulkan::RenderPass::ColorWrite));
		renderPass->addSubPassDependency(Vulkan::RenderPass::dependencyAfter(Vulkan::RenderPass::ColorWrite, Vulkan::RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the colour + transmittance render pass !";

			return false;
		}

		auto framebuffer = std::make_shared< Vulkan::Framebuffer >(renderPass, VkExtent3D{m_output.width(), m_output.height(), 1});
		// Attachment order must match the shader outputs: location 0 is the colour, location 1 the
		// transmittance.
		framebuffer->addAttachment(m_output.imageView()->handle());
		framebuffer->addAttachment(m_transmittance.imageView()->handle());

		if ( !framebuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the colour + transmittance framebuffer !";

			return false;
		}

		// Stored once both objects exist on the hardware, so a non-null framebuffer means a usable
		// pair.
		m_targetsPass = std::move(renderPass);
		m_targetsFramebuffer = std::move(framebuffer);

		return true;
	}

	bool
	VolumetricClouds::createDetailNoise ()
	{
		auto & renderer = this->renderer();
		const auto texels = detailNoiseTexels();

		auto image = std::make_shared< Vulkan::Image >(renderer.device(), VK_IMAGE_TYPE_3D, VK_FORMAT_R8_UNORM, VkExtent3D{DetailNoiseSize, DetailNoiseSize, DetailNoiseSize},
			VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, DetailNoiseLevels);

		if ( !image->createOnHardware() || !image->writeData(renderer.transferManager(), Vulkan::MemoryRegion{texels.data(), 0, texels.size()}) )
		{
			TraceError{TracerTag} << "Unable to create the detail noise texture !";

			return false;
		}

		auto view = std::make_shared< Vulkan::ImageView >(image, VK_IMAGE_VIEW_TYPE_3D, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, DetailNoiseLevels, 0, 1});

		if ( !view->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the detail noise view !";

			return false;
		}

		// Repeat addressing is required: the noise coordinates scale with the box proportions and
		// shift with the boiling offset, so they leave the 0 to 1 range.
		auto sampler = renderer.getSampler("CloudDetailNoise", [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			createInfo.magFilter = VK_FILTER_LINEAR;
			createInfo.minFilter = VK_FILTER_LINEAR;
			createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
			createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
			createInfo.anisotropyEnable = VK_FALSE;
			createInfo.maxAnisotropy = 1.0F;
			createInfo.compareEnable = VK_FALSE;
			createInfo.minLod = 0.0F;
			createInfo.maxLod = 1000.0F;
			createInfo.mipLodBias = 0.0F;
		});

		m_detailNoise = std::make_unique< Vulkan::OwnedTexture >(Vulkan::OwnedTexture::Volume3D, std::move(image), std::move(view), std::move(sampler));

		return m_detailNoise->isCreated();
	}

	bool
	VolumetricClouds::createVariant (Variant & variant, bool cascades)
	{
		auto & renderer = this->renderer();
		// The cascade variant has four samplers and two uniform blocks, the plain one three
		// samplers and one block. The counts must match the bindings in the shader text and the
		// writes in execute().
		const auto setLayout = cascades ? this->getInputLayout(4, 2) : this->getInputLayout(3, 1);

		if ( setLayout == nullptr )
		{
			return false;
		}

		// The position in this list is the set number in the shader: effect inputs are set 0, the
		// bindless table is set 1.
		variant.layout = renderer.layoutManager().getPipelineLayout({setLayout, renderer.bindlessTextureManager().descriptorSetLayout()}, {});

		if ( variant.layout == nullptr )
		{
			return false;
		}

		const std::string name{cascades ? CascadeVariantName : PlainVariantName};

		// The trailing 2 matches the number of colour attachments of the targets pass.
		variant.pipeline = this->createFullscreenPipeline(TracerTag, name, {name + "_FS", fragmentShaderSource(cascades)}, variant.layout, m_targetsPass, m_output.width(), m_output.height(), 2);

		if ( variant.pipeline == nullptr )
		{
			return false;
		}

		variant.sets = this->createPerFrameDescriptorSets(setLayout, TracerTag, name + "_DescSet");

		return !variant.sets.empty();
	}

	// Releases users before what they use: the framebuffer goes before the two targets whose views
	// it references. Repeating the call is harmless to the noise texture, whose pointer is tested
	// and then reset.
	void
	VolumetricClouds::destroy () noexcept
	{
		m_cascadeBuffers.clear();
		m_frameBuffers.clear();
		m_cascade = {};
		m_plain = {};
		m_targetsFramebuffer.reset();
		m_targetsPass.reset();

		if ( m_detailNoise != nullptr )
		{
			m_detailNoise->destroy();
			m_detailNoise.reset();
		}

		m_transmittance.destroy();
		m_output.destroy();
	}

	// Null until the targets pass has been built and again after destroy(), so callers must test
	// it.
	const Vulkan::TextureInterface *
	VolumetricClouds::cloudTransmittanceTexture () const noexcept
	{
		return m_targetsFramebuffer != nullptr ? &m_transmittance : nullptr;
	}

	// Keeps the log quiet although it runs for each filled frame: the overflow warning is given
	// once, and the tally is traced when it differs from the last one. A change in cloudCount
	// alone doesn't trigger a trace.
	void
	VolumetricClouds::reportGathering (const GatherResult & result, size_t cloudCount) noexcept
	{
		if ( result.overflow && !m_overflowWarned )
		{
			m_overflowWarned = true;

			TraceWarning{TracerTag} << "The scene holds more than " << MaxCloudBlocks << " clouds: the extra ones are not drawn.";
		}

		const Report report{result.drawn, result.withoutSlot, result.notOnGPU, result.degenerate};

		if ( report != m_lastReport )
		{
			m_lastReport = report;

			TraceInfo{TracerTag} << "Clouds drawn: " << result.drawn << " of " << cloudCount << " (" << result.withoutSlot <<
				" without a bindless shape slot yet, " << result.notOnGPU << " whose shape is not on the GPU, " << result.degenerate << " with a degenerate box).";
		}
	}

	// Returns false when there is nothing to draw or no view to draw it from. On success, a
	// non-null shadowMap also tells execute() to use the cascade variant, so it must be set in
	// step with the cascade data.
	bool
	VolumetricClouds::fillFrame (const FrameContext & context, FrameBlock & frame, const RenderTarget::Abstract * & shadowMap)
	{
		shadowMap = nullptr;

		const auto target = this->renderer().mainRenderTarget();

		if ( context.cloudSet == nullptr || context.cloudSet->empty() || context.depth == nullptr || target == nullptr )
		{
			return false;
		}

		const auto slot = context.renderStateIndex;
		const auto & viewMatrices = target->viewMatrices();
		const auto & view = viewMatrices.viewMatrix(slot, false, 0);
		// Clearing the translation makes the inverse yield eye-relative points, which avoids
		// subtracting large world coordinates in the shader.
		auto rotation = view;
		rotation(0, 3) = 0.0F;
		rotation(1, 3) = 0.0F;
		rotation(2, 3) = 0.0F;

		const auto inverse = (viewMatrices.projectionMatrix(slot) * rotation).inverse();
		std::copy_n(inverse.data(), 16, frame.inverseRelativeViewProjection.begin());
		// The third row of a view matrix is the camera's backward axis, hence the negation. The
		// shader projects the ray on this vector to get the view depth used for cascade selection.
		frame.cameraForward = {-view(2, 0), -view(2, 1), -view(2, 2), static_cast< float >(m_stepCount)};

		const auto gathered = gatherClouds(*context.cloudSet, slot, context.time, frame.clouds);
		// Filled after the gathering, since w tells the shader how many entries of the cloud array
		// are valid.
		frame.cameraPosition = vec4(viewMatrices.position(slot), static_cast< float >(gathered.drawn));

		this->reportGathering(gathered, context.cloudSet->volumeCount());

		const auto preExposure = context.effectivePreExposure();
		float cascadeCountValue = 0.0F;
		const auto light = context.lightSet != nullptr ? context.lightSet->mainDirectionalLight() : nullptr;

		if ( light != nullptr && light->isEnabled() )
		{
			const auto propagation = light->directionForRendering(slot);
			const auto color = light->colorForRendering(slot);
			const auto sun = sunOf({propagation[0], propagation[1], propagation[2]}, {color[0], color[1], color[2]}, light->intensityForRendering(slot), preExposure);

			frame.sunDirection = {sun.direction[0], sun.direction[1], sun.direction[2], 0.0F};
			frame.sunIlluminance = {sun.illuminance[0], sun.illuminance[1], sun.illuminance[2], light->shadowBias()};

			const auto map = light->isUsingCascadedShadowMap() ? light->shadowMap() : nullptr;
			const auto * cascaded = map != nullptr ? dynamic_cast< const ViewMatricesCascadedUBO * >(&map->viewMatrices()) : nullptr;
			const auto frameIndex = this->renderer().currentFrameIndex();

			// If one of these conditions or the upload fails, shadowMap stays null and the frame
			// is drawn by the plain variant, lit by the sun without shadows.
			if ( cascaded != nullptr && map->isReadyForRendering() && frameIndex < m_cascadeBuffers.size() )
			{
				// Clamped to the capacity of the block; the same clamped count goes to the shader
				// through ambient.z.
				const auto cascadeCount = std::min(light->cascadeCount(), CascadedShadowGLSL::MaxCascades);
				const auto cascades = CascadedShadowGLSL::cascadeBlock(*cascaded, slot, cascadeCount);

				if ( updateUniformBufferData(*m_cascadeBuffers[frameIndex], &cascades, sizeof(cascades)) )
				{
					shadowMap = map.get();
					cascadeCountValue = static_cast< float >(cascadeCount);
				}
			}
		}

		// Must follow the sun block above, which assigns the whole vector and puts 0 in w.
		frame.sunDirection[3] = static_cast< float >(m_lightStepCount);

		// The shader expects three consecutive cubemap slots per frame index and adds 1 for the
		// irradiance: frame index 2 gives 6, and slot 7 is sampled.
		const auto iblGroup = this->renderer().currentFrameIndex() * 3;
		float groupBits = 0.0F;
		// Copies the bits rather than converting the value, because the shader recovers the
		// integer with floatBitsToUint.
		std::memcpy(&groupBits, &iblGroup, sizeof(groupBits));
		frame.ambient = {context.backgroundLuminance * preExposure, std::clamp(m_groundAlbedo, 0.0F, 1.0F), cascadeCountValue, groupBits};

		return true;
	}

	// Returns m_output when the pass was recorded and input otherwise, so the caller must carry on
	// with the returned texture.
	const Vulkan::TextureInterface &
	VolumetricClouds::execute (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, const FrameContext & context)
	{
		const auto frameIndex = this->renderer().currentFrameIndex();
		const auto * bindlessSet = this->renderer().bindlessTextureManager().descriptorSet();

		// Both variants are required up front, because the choice between them depends on what
		// fillFrame() finds.
		if ( m_plain.pipeline == nullptr || m_cascade.pipeline == nullptr || frameIndex >= m_plain.sets.size() || frameIndex >= m_cascade.sets.size() ||
			frameIndex >= m_frameBuffers.size() || bindlessSet == nullptr )
		{
			return input;
		}

		FrameBlock frame;
		const RenderTarget::Abstract * shadowMap = nullptr;

		if ( !this->fillFrame(context, frame, shadowMap) || !updateUniformBufferData(*m_frameBuffers[frameIndex], &frame, sizeof(frame)) )
		{
			return input;
		}

		const auto & variant = shadowMap != nullptr ? m_cascade : m_plain;
		// The set belongs to this frame index, so rewriting it leaves the sets of the other frame
		// indices alone.
		const auto & set = *variant.sets[frameIndex];

		// The depth pointer can be dereferenced here because fillFrame() has already refused a
		// null one.
		if ( !set.writeCombinedImageSampler(0, input) || !set.writeCombinedImageSampler(1, *context.depth) || !set.writeCombinedImageSampler(2, *m_detailNoise) )
		{
			return input;
		}

		// Bindings differ between the variants, so each branch writes the frame block at its own
		// number; the cascade block was uploaded in fillFrame().
		if ( shadowMap != nullptr )
		{
			if ( !shadowMap->writeCombinedImageSampler(set, CascadeShadowMapBinding) || !set.writeUniformBufferObject(CascadeFrameBinding, *m_frameBuffers[frameIndex]) ||
				!set.writeUniformBufferObject(CascadeBlockBinding, *m_cascadeBuffers[frameIndex]) )
			{
				return input;
			}
		}
		else if ( !set.writeUniformBufferObject(PlainFrameBinding, *m_frameBuffers[frameIndex]) )
		{
			return input;
		}

		// Listed in the attachment order of the framebuffer.
		const std::array< const IntermediateRenderTarget *, 2 > targets{&m_output, &m_transmittance};
		recordFullscreenPass(commandBuffer, *m_targetsFramebuffer, targets, *variant.pipeline, *variant.layout, set, nullptr, 0, bindlessSet);

		return m_output;
	}
}
