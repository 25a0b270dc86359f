/*
 * Computes a planet's sky on the GPU with compute passes that fill lookup tables for shaders to
 * sample. createOnHardware() picks a table format, makes the resources and bakes the transmittance
 * and, from it, the multiple scattering; the recording methods do nothing until isCreated() holds.
 * In a frame, recordFrame() applies a pending ground albedo, uploads the moons and planets and
 * redraws the sky view. recordAerialPerspective() then fills two volumes from the same static
 * tables and uploaded bodies, so it belongs after recordFrame(). Tables rest in the shader-read
 * layout, and barriers move them to the general layout for writing. The requested albedo and its
 * flag are guarded by m_parameterMutex.
 */
#include "SkyAtmosphere.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

#include "AtmosphereGLSL.hpp"
#include "Renderer.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Vector3 = AtmosphereParameters::Vector3;
		using Pass = SkyAtmosphereShaders::Pass;

		// A table is written as a storage image and then sampled with linear filtering, so a
		// format must offer these three features together to be chosen.
		constexpr VkFormatFeatureFlags RequiredTableFeatures{VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT};
		// Mip level 0 and layer 0 only. This covers the aerial volumes too, since the depth slices
		// of a 3D image are not array layers.
		constexpr VkImageSubresourceRange WholeColor{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
		// 60 seconds, in nanoseconds as Vulkan counts fence timeouts.
		constexpr uint64_t BakeWaitLimit{60'000'000'000ULL};
		// The order here only sets the order of compilation; the slot of a pipeline or set comes
		// from the numeric value of its Pass.
		constexpr std::array Passes{Pass::Transmittance, Pass::MultipleScattering, Pass::SkyView, Pass::AerialPerspective};

		/* A direction made unit: a zero one becomes the fallback, one with a non-finite component zero. */
		Vector3
		normalizedOr (const Vector3 & vector, const Vector3 & fallback) noexcept
		{
			// Tested first, so a NaN or infinite component yields the zero vector and not the
			// fallback.
			if ( !std::isfinite(vector[0]) || !std::isfinite(vector[1]) || !std::isfinite(vector[2]) )
			{
				return {0.0F, 0.0F, 0.0F};
			}

			// Squared in double: a component of 1e30 gives 1e60, which would overflow a float,
			// whose limit is about 3.4e38.
			const auto length = std::sqrt(static_cast< double >(vector[0]) * vector[0] + static_cast< double >(vector[1]) * vector[1] + static_cast< double >(vector[2]) * vector[2]);

			if ( length <= 0.0 || !std::isfinite(length) )
			{
				return fallback;
			}

			return {static_cast< float >(vector[0] / length), static_cast< float >(vector[1] / length), static_cast< float >(vector[2] / length)};
		}

		float
		finiteOrZero (float value) noexcept
		{
			return std::isfinite(value) ? value : 0.0F;
		}

		/* The angular radius in radians of a diameter in degrees, clamped to [0, 90°]. */
		double
		angularRadius (float diameterDegrees) noexcept
		{
			// The clamp applies to the diameter, so the radius returned is at most 45° (π/4). A
			// non-finite diameter counts as 0.
			const auto diameter = std::isfinite(diameterDegrees) ? std::clamp(static_cast< double >(diameterDegrees), 0.0, 90.0) : 0.0;

			// Halving and converting to radians in one step, π / 180 / 2: a diameter of 0.5° gives
			// about 0.00436 rad.
			return diameter * std::numbers::pi / 360.0;
		}

		/* The phase integral of a planet at a phase angle. */
		double
		phaseIntegral (double alpha, bool lommelSeeliger) noexcept
		{
			if ( lommelSeeliger )
			{
				// At 0 the general formula multiplies zero by the logarithm of infinity, which is
				// NaN, so the limit 0.5 is returned directly.
				if ( alpha <= 1.0e-9 )
				{
					return 0.5;
				}

				// Near π, tan(alpha / 2) grows without bound while the logarithm goes to 0; the
				// limit, 0, is returned instead.
				if ( alpha >= std::numbers::pi - 1.0e-9 )
				{
					return 0.0;
				}

				// At alpha = π/2: sin and tan of π/4 are 0.707 and 1, the logarithm is 0.881, so
				// the result is 0.5 * (1 - 0.623), about 0.188. The clamp absorbs rounding near
				// the ends.
				return 0.5 * std::clamp(1.0 - std::sin(alpha / 2.0) * std::tan(alpha / 2.0) * std::log(1.0 / std::tan(alpha / 4.0)), 0.0, 1.0);
			}

			// The Lambert sphere: 2/3 at full phase (alpha 0), about 0.212 at π/2 and 0 at π. No
			// special case is needed, as nothing here diverges.
			return (2.0 / 3.0) * (std::sin(alpha) + (std::numbers::pi - alpha) * std::cos(alpha)) / std::numbers::pi;
		}

		// Writes one four-float texel of the block. The 1 skips the header texel with the two body
		// counts, so texel 0 lands on floats 4-7 and texel 3 on floats 16-19. There is no bounds
		// check: callers clamp their counts first.
		void
		putTexel (SkyAtmosphere::BodiesBlock & block, size_t texel, const Vector3 & xyz, float w) noexcept
		{
			const auto offset = 4 * (1 + texel);
			block[offset + 0] = xyz[0];
			block[offset + 1] = xyz[1];
			block[offset + 2] = xyz[2];
			block[offset + 3] = w;
		}

		Vector3
		scaled (const Vector3 & color, double scale) noexcept
		{
			return {static_cast< float >(color[0] * scale), static_cast< float >(color[1] * scale), static_cast< float >(color[2] * scale)};
		}

		std::string
		toText (const Vector3 & vector)
		{
			std::ostringstream text;
			text << '(' << vector[0] << ", " << vector[1] << ", " << vector[2] << ')';

			return text.str();
		}

		/* One image barrier over a single-level, single-layer table. */
		void
		barrier (const Vulkan::CommandBuffer & commandBuffer, const StorageTexture & texture, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
		{
			commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{texture.image()->handle(), srcAccess, dstAccess, oldLayout, newLayout, WholeColor}, srcStage, dstStage);
		}

		void
		bufferBarrier (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Buffer & buffer, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
		{
			commandBuffer.pipelineBarrier(Vulkan::Sync::BufferMemoryBarrier{buffer.handle(), srcAccess, dstAccess}, srcStage, dstStage);
		}

		// The shader stages taken to read the sky's tables and parameters: a rewrite waits for
		// them, and they wait for the rewrite.
		constexpr VkPipelineStageFlags ReadingStages{VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};
	}

	// The table names are built from m_name, the parameter having been moved from, so m_name must
	// be declared ahead of the tables in the class. The formats given here are provisional for the
	// tables that createOnHardware() passes to setFormat(); m_frame and m_aerialTransmittance keep
	// theirs.
	SkyAtmosphere::SkyAtmosphere (std::string name, const AtmosphereParameters & parameters)
		: m_name{std::move(name)},
		m_parameters{parameters},
		m_transmittance{m_name + "Transmittance", TransmittanceSize, VK_FORMAT_R16G16B16A16_SFLOAT},
		m_multipleScattering{m_name + "MultipleScattering", {MultipleScatteringSize, MultipleScatteringSize}, VK_FORMAT_R16G16B16A16_SFLOAT},
		m_skyView{m_name + "SkyView", SkyViewSize, VK_FORMAT_R16G16B16A16_SFLOAT},
		m_frame{m_name + "Frame", {FrameTexels, 1}, VK_FORMAT_R32G32B32A32_SFLOAT},
		m_aerialInscatter{m_name + "AerialInscatter", {AerialSize, AerialSize, AerialSize}, VK_FORMAT_R16G16B16A16_SFLOAT},
		m_aerialTransmittance{m_name + "AerialTransmittance", {AerialSize, AerialSize, AerialSize}, VK_FORMAT_R16G16B16A16_SFLOAT},
		m_environment{std::make_unique< SkyEnvironment >(m_name)},
		m_groundAlbedo{parameters.groundAlbedo}
	{

	}

	// The environment goes first, while the tables of this atmosphere, which is handed to its
	// recordStage(), still exist.
	SkyAtmosphere::~SkyAtmosphere ()
	{
		m_environment.reset();
		this->releaseObjects();
	}

	// Releases dependents before what they were made from: the sets before their pool, the
	// pipelines and sets before the layouts, and the buffers and tables last. It also runs at the
	// start of a creation attempt, so it has to cope with members that are still empty or only
	// partly built.
	void
	SkyAtmosphere::releaseObjects () noexcept
	{
		for ( auto & pipeline : m_pipelines )
		{
			pipeline.reset();
		}

		for ( auto & set : m_sets )
		{
			set.reset();
		}

		m_pool.reset();
		m_pipelineLayout.reset();
		m_setLayout.reset();
		m_bodiesBuffer.reset();
		m_parametersBuffer.reset();
		m_aerialTransmittance.destroy();
		m_aerialInscatter.destroy();
		m_frame.destroy();
		m_skyView.destroy();
		m_multipleScattering.destroy();
		m_transmittance.destroy();
	}

	// Requires the full mask, not just some bit of it: a device that can store and sample RGBA32F
	// but not filter it linearly gets RGBA16F.
	VkFormat
	SkyAtmosphere::tableFormatFor (VkFormatFeatureFlags rgba32fFeatures) noexcept
	{
		return (rgba32fFeatures & RequiredTableFeatures) == RequiredTableFeatures ? VK_FORMAT_R32G32B32A32_SFLOAT : VK_FORMAT_R16G16B16A16_SFLOAT;
	}

	VkFormat
	SkyAtmosphere::decideTableFormat (const Renderer & renderer) const
	{
		auto features = renderer.device()->physicalDevice()->getFormatProperties(VK_FORMAT_R32G32B32A32_SFLOAT).optimalTilingFeatures;

		// An optional hook that may alter the reported features before the choice, for instance
		// clearing the linear filter bit to obtain the fallback on a device that does not need it.
		if ( m_formatFeatureFilter )
		{
			features = m_formatFeatureFilter(features);
		}

		const auto format = tableFormatFor(features);

		if ( format != VK_FORMAT_R32G32B32A32_SFLOAT )
		{
			TraceWarning{TracerTag} << "The device cannot filter RGBA32F storage images: the sky's tables fall back to RGBA16F, and the night sky below a −12° sun flushes to zero.";
		}

		return format;
	}

	// Safe to call again: the mutex makes a second caller wait for the first, and it then finds
	// m_created set and returns true. After a failure m_created stays false, so a later call
	// starts over. The steps are ordered: the format must be known before the tables are created
	// and the shaders generated, and the bake needs both.
	bool
	SkyAtmosphere::createOnHardware (Renderer & renderer)
	{
		const std::lock_guard< std::mutex > creation{m_creationMutex};

		if ( m_created.load(std::memory_order_acquire) )
		{
			return true;
		}

		/* A previous attempt that failed half-way is rebuilt from nothing. */
		this->releaseObjects();

		m_tableFormat = this->decideTableFormat(renderer);

		for ( auto * table : {&m_transmittance, &m_multipleScattering, &m_skyView} )
		{
			if ( !table->setFormat(m_tableFormat) )
			{
				return false;
			}
		}

		if ( !m_aerialInscatter.setFormat(m_tableFormat) )
		{
			return false;
		}

		// The chain stops at the first failure; tables already made stay until the next attempt or
		// the destructor releases them.
		const auto tablesMade = m_transmittance.create(renderer) && m_multipleScattering.create(renderer) && m_skyView.create(renderer) &&
			m_frame.create(renderer) && m_aerialInscatter.create(renderer) && m_aerialTransmittance.create(renderer);

		if ( !tablesMade )
		{
			TraceError{TracerTag} << "Unable to create the lookup tables of the sky '" << m_name << "' !";

			return false;
		}

		if ( !this->createPipelines(renderer) || !this->bake(renderer) )
		{
			return false;
		}

		// Stored last, after the bake has finished on the GPU. The release pairs with the acquire
		// load above, so a thread that reads true also sees the members written before it.
		m_created.store(true, std::memory_order_release);

		TraceSuccess{TracerTag} << "Sky atmosphere '" << m_name << "': transmittance (" << TransmittanceSize.width << "×" << TransmittanceSize.height <<
			") and multiple scattering (" << MultipleScatteringSize << "²) baked in " << (m_tableFormat == VK_FORMAT_R32G32B32A32_SFLOAT ? "RGBA32F" : "RGBA16F") <<
			"; ground radius " << m_parameters.groundRadius << " km, top " << m_parameters.topRadius << " km.";

		return true;
	}

	bool
	SkyAtmosphere::createPipelines (Renderer & renderer)
	{
		const auto & device = renderer.device();

		/* Step 1: the buffers and layouts. */
		m_parametersBuffer = std::make_unique< Vulkan::Buffer >(device, 0, AtmosphereGLSL::UniformBlockBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);

		if ( !m_parametersBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the uniform buffer of the sky '" << m_name << "' !";

			return false;
		}

		// Like the parameters, the bodies are written by commands recorded on the GPU timeline
		// (update and fill), hence the transfer destination usage.
		m_bodiesBuffer = std::make_unique< Vulkan::Buffer >(device, 0, SkyAtmosphereShaders::BodiesBlockBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);

		if ( !m_bodiesBuffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the moon buffer of the sky '" << m_name << "' !";

			return false;
		}

		m_setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(device, m_name + "SkyDSLayout");
		// One layout serves the four passes, the array index being the binding: 0 the parameters,
		// 1 the transmittance, 2 the multiple scattering, 3 and 4 the images written, 5 the moons
		// and planets. writeDescriptorSets() and the shaders depend on this order.
		const std::array< VkDescriptorType, 6 > bindings{
			VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
			VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
		};
		auto declared = true;

		for ( uint32_t binding = 0; binding < bindings.size(); ++binding )
		{
			declared = declared && m_setLayout->declare({binding, bindings[binding], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
		}

		if ( !declared || !m_setLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor set layout of the sky '" << m_name << "' !";

			return false;
		}

		// The single push constant range is sized for the aerial pass; the sky view pushes its
		// smaller block at offset 0 of the same range, which lets the pipelines share this layout.
		m_pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, m_name + "SkyPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, SkyAtmosphereShaders::AerialPushConstantBytes}});

		if ( !m_pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout of the sky '" << m_name << "' !";

			return false;
		}

		/* Step 2: the four pipelines. */
		const auto rgba32f = m_tableFormat == VK_FORMAT_R32G32B32A32_SFLOAT;

		for ( const auto pass : Passes )
		{
			const auto * pipelineName = SkyAtmosphereShaders::pipelineName(pass);
			// The source depends on the table format, so the pipelines are valid only for the
			// format chosen at this creation and must be rebuilt if it changes.
			const auto module = renderer.shaderManager().getShaderModuleFromSourceCode(device, pipelineName, Tessaline::ShaderType::ComputeShader, SkyAtmosphereShaders::source(pass, rgba32f));

			if ( module == nullptr )
			{
				TraceError{TracerTag} << "Unable to compile the sky shader '" << pipelineName << "' !";

				return false;
			}

			auto pipeline = std::make_unique< Vulkan::ComputePipeline >(device, m_pipelineLayout);

			if ( !pipeline->setShaderModule(*module) || !pipeline->createOnHardware() )
			{
				TraceError{TracerTag} << "Unable to create the sky pipeline '" << pipelineName << "' !";

				return false;
			}

			// Pipelines and sets use the same index, the Pass value, which the recording methods
			// rely on to pair them.
			m_pipelines[static_cast< size_t >(pass)] = std::move(pipeline);
		}

		/* Step 3: the pool and the sets. */
		m_pool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{
			{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 8}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 8}
		}, static_cast< uint32_t >(PassCount), VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		// A set takes two descriptors of each of the three types, so four sets use exactly the 8
		// reserved per type. A new binding or pass needs a larger pool.
		if ( !m_pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the descriptor pool of the sky '" << m_name << "' !";

			return false;
		}

		for ( auto & set : m_sets )
		{
			set = std::make_unique< Vulkan::DescriptorSet >(m_pool, m_setLayout);

			// Binding 0 is the same for every set and is written here; writeDescriptorSets() fills
			// bindings 1 to 5.
			if ( !set->create() || !set->writeUniformBuffer(0, {m_parametersBuffer->handle(), 0, AtmosphereGLSL::UniformBlockBytes}) )
			{
				TraceError{TracerTag} << "Unable to create the descriptor sets of the sky '" << m_name << "' !";

				return false;
			}
		}

		if ( !this->writeDescriptorSets() )
		{
			TraceError{TracerTag} << "Unable to write the descriptor sets of the sky '" << m_name << "' !";

			return false;
		}

		return true;
	}

	// Points bindings 1 to 5 of the sets at the tables and the bodies buffer. The layouts named
	// here are promises about dispatch time: a sampled table must then be in the shader-read
	// layout and a storage image in the general one, which the barriers around the passes arrange.
	// The images and buffers must already exist.
	bool
	SkyAtmosphere::writeDescriptorSets ()
	{
		const auto sampled = [] (const Vulkan::DescriptorSet & set, uint32_t binding, const StorageTexture & table) {
			return set.writeCombinedImageSampler(binding, *table.imageView(), *table.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		};
		const auto storage = [] (const Vulkan::DescriptorSet & set, uint32_t binding, const StorageTexture & table) {
			return set.writeStorageImage(binding, *table.storageView(), VK_IMAGE_LAYOUT_GENERAL);
		};

		const auto & transmittance = *m_sets[static_cast< size_t >(Pass::Transmittance)];
		const auto & multipleScattering = *m_sets[static_cast< size_t >(Pass::MultipleScattering)];
		const auto & skyView = *m_sets[static_cast< size_t >(Pass::SkyView)];
		const auto & aerial = *m_sets[static_cast< size_t >(Pass::AerialPerspective)];

		/* Every binding of every set is written, those a pass does not read included: some drivers visit the whole
		 * layout at dispatch time. */
		const auto bodies = [this] (const Vulkan::DescriptorSet & set) {
			return set.writeUniformBuffer(5, {m_bodiesBuffer->handle(), 0, SkyAtmosphereShaders::BodiesBlockBytes});
		};

		// Bindings 3 and 4 are what differs most: the sky view writes its table and m_frame, the
		// aerial pass its two volumes. In the two static sets m_frame merely fills binding 4.
		return storage(transmittance, 3, m_transmittance) && sampled(transmittance, 1, m_transmittance) && sampled(transmittance, 2, m_multipleScattering) &&
			storage(transmittance, 4, m_frame) && bodies(transmittance) &&
			sampled(multipleScattering, 1, m_transmittance) && sampled(multipleScattering, 2, m_multipleScattering) && storage(multipleScattering, 3, m_multipleScattering) &&
			storage(multipleScattering, 4, m_frame) && bodies(multipleScattering) &&
			sampled(skyView, 1, m_transmittance) && sampled(skyView, 2, m_multipleScattering) && storage(skyView, 3, m_skyView) && storage(skyView, 4, m_frame) && bodies(skyView) &&
			sampled(aerial, 1, m_transmittance) && sampled(aerial, 2, m_multipleScattering) && storage(aerial, 3, m_aerialInscatter) && storage(aerial, 4, m_aerialTransmittance) &&
			bodies(aerial);
	}

	// Copies the albedo under the lock and packs outside it. The albedo is passed separately
	// because m_groundAlbedo, not m_parameters, holds the latest request. The caller must not hold
	// m_parameterMutex, which is not recursive.
	std::array< float, 32 >
	SkyAtmosphere::packParameters () const
	{
		Vector3 albedo;

		{
			const std::lock_guard< std::mutex > guard{m_parameterMutex};
			albedo = m_groundAlbedo;
		}

		return AtmosphereGLSL::packUniformBlock(m_parameters, albedo);
	}

	// Recomputes one static table whole and leaves it in the shader-read layout. Only sourceStage
	// differs between callers: the bake has no earlier use to wait for, while recordGroundAlbedo()
	// follows earlier compute work.
	void
	SkyAtmosphere::recordStaticTablePass (const Vulkan::CommandBuffer & commandBuffer, Pass pass, const StorageTexture2D & table, VkPipelineStageFlags sourceStage) const
	{
		const auto index = static_cast< size_t >(pass);
		// One group per 8 texels a side, rounded down, so the sizes must be multiples of 8: a side
		// of 60 would get 7 groups and leave its last 4 texels unwritten.
		const auto groups = pass == Pass::Transmittance ? VkExtent2D{TransmittanceSize.width / 8, TransmittanceSize.height / 8} : VkExtent2D{MultipleScatteringSize / 8, MultipleScatteringSize / 8};

		// The undefined old layout lets the driver discard the previous texels, which is fine
		// because the pass overwrites the table. It also makes the same code valid for a new
		// image.
		barrier(commandBuffer, table, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, sourceStage, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		commandBuffer.bind(*m_pipelines[index]);
		commandBuffer.bind(*m_sets[index], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.dispatch(groups.width, groups.height, 1);
		barrier(commandBuffer, table, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
	}

	// Records the first contents of the buffers and static tables on a temporary command pool,
	// submits them and blocks until the GPU is done. It needs the pipelines and sets of
	// createPipelines().
	bool
	SkyAtmosphere::bake (Renderer & renderer)
	{
		const auto & device = renderer.device();
		auto * queue = device->graphicsQueues().queue(Vulkan::QueuePriority::High);
		auto commandPool = std::make_shared< Vulkan::CommandPool >(device, device->graphicsQueues().familyIndex(), true, true);

		if ( queue == nullptr || !commandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the bake command pool of the sky '" << m_name << "' !";

			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{commandPool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Unable to begin the bake command buffer of the sky '" << m_name << "' !";

			return false;
		}

		/* Step 2: the parameters. */
		const auto packed = this->packParameters();
		// The 32 packed floats (128 bytes) are recorded into the command buffer; the barrier after
		// it makes them visible to the compute passes below.
		commandBuffer.update(*m_parametersBuffer, 0, sizeof(packed), packed.data());
		bufferBarrier(commandBuffer, *m_parametersBuffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_UNIFORM_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Steps 3 and 4: the two static tables. */
		this->recordStaticTablePass(commandBuffer, Pass::Transmittance, m_transmittance, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
		// Has to follow the transmittance, which it samples at binding 1; the closing barrier of
		// the previous pass makes those texels readable here.
		this->recordStaticTablePass(commandBuffer, Pass::MultipleScattering, m_multipleScattering, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);

		/* Step 5: no bodies yet. */
		commandBuffer.fill(*m_bodiesBuffer, 0, VK_WHOLE_SIZE, 0);
		// The block starts with the moon and planet counts, so a zero fill means no body until
		// recordFrame() uploads a real one.
		bufferBarrier(commandBuffer, *m_bodiesBuffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_UNIFORM_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		/* Step 6: the per-frame textures can be sampled before the first frame. */
		for ( const auto * table : {&m_skyView, &m_frame} )
		{
			// Only the layout is set; the texels stay undefined until the first recordFrame(),
			// whose opening barrier expects exactly this layout. The aerial volumes are left out
			// because their pass starts from the undefined layout.
			barrier(commandBuffer, *table, 0, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
		}

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Unable to end the bake command buffer of the sky '" << m_name << "' !";

			return false;
		}

		/* Step 7: submitted under the queue lock (Queue::submit takes it) and awaited on its own fence, so that the
		 * rendering thread's submissions go on meanwhile. */
		Vulkan::Sync::Fence fence{device};
		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		if ( !fence.createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to submit the bake of the sky '" << m_name << "' !";

			return false;
		}

		// Read after createOnHardware(), as the submission must signal the fence that now exists.
		synchInfo.fence = fence.handle();

		// A successful wait means that the GPU has finished with the local command buffer, pool
		// and fence, which are destroyed on return, and that the tables are ready before m_created
		// is set.
		if ( !queue->submit(commandBuffer.handle(), synchInfo) || !fence.wait(BakeWaitLimit) )
		{
			TraceError{TracerTag} << "Unable to submit the bake of the sky '" << m_name << "' !";

			return false;
		}

		for ( const auto * table : {&m_transmittance, &m_multipleScattering, &m_skyView, &m_frame} )
		{
			// barrier() works on the raw image handle, so the layout that the image object keeps
			// is brought up to date separately.
			table->image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}

		return true;
	}

	// Returns the albedo last requested, which the GPU tables reflect only once a following
	// recordFrame() has been executed.
	AtmosphereParameters::Vector3
	SkyAtmosphere::groundAlbedo () const
	{
		const std::lock_guard< std::mutex > guard{m_parameterMutex};

		return m_groundAlbedo;
	}

	// Checks and stores the request without touching the GPU; recordGroundAlbedo() applies it in
	// the next frame. One bad channel rejects the whole color and keeps the old one. Of several
	// calls before a frame, the last wins.
	bool
	SkyAtmosphere::setGroundAlbedo (const AtmosphereParameters::Vector3 & albedo)
	{
		for ( size_t channel = 0; channel < 3; ++channel )
		{
			// NaN fails both comparisons, so it needs the explicit finite test.
			if ( !std::isfinite(albedo[channel]) || albedo[channel] < 0.0F || albedo[channel] > 1.0F )
			{
				TraceError{TracerTag} << "The ground albedo of the sky '" << m_name << "' takes a finite reflectance in [0, 1] per channel, not " << toText(albedo) << " !";

				return false;
			}
		}

		{
			const std::lock_guard< std::mutex > guard{m_parameterMutex};
			m_groundAlbedo = albedo;
			m_albedoChanged = true;
		}

		TraceInfo{TracerTag} << "Sky atmosphere '" << m_name << "': ground albedo " << toText(albedo) << " requested, applied by the next frame.";

		return true;
	}

	void
	SkyAtmosphere::recordGroundAlbedo (const Vulkan::CommandBuffer & commandBuffer)
	{
		bool changed{false};

		{
			const std::lock_guard< std::mutex > guard{m_parameterMutex};
			// Reads and clears the flag in one locked step. The lock ends before packParameters()
			// takes the same mutex. If a new albedo arrives between the two, it is packed now and
			// its flag makes the next frame repeat the work, so no request is lost.
			changed = std::exchange(m_albedoChanged, false);
		}

		if ( !changed )
		{
			return;
		}

		const auto packed = this->packParameters();
		// The one parameter buffer is shared by successive frames, so shaders already reading it
		// must finish before it is overwritten.
		bufferBarrier(commandBuffer, *m_parametersBuffer, VK_ACCESS_UNIFORM_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, ReadingStages, VK_PIPELINE_STAGE_TRANSFER_BIT);
		commandBuffer.update(*m_parametersBuffer, 0, sizeof(packed), packed.data());
		bufferBarrier(commandBuffer, *m_parametersBuffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_UNIFORM_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, ReadingStages);

		/* The multiple scattering is the only static table that sees the ground. */
		this->recordStaticTablePass(commandBuffer, Pass::MultipleScattering, m_multipleScattering, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
	}

	// Turns the frame's inputs into the sky view constants: the unit sun direction with the
	// camera's distance from the planet's center, then the sun's illuminance with the cosine of
	// its angular radius. A zero sun direction becomes straight up.
	SkyAtmosphere::SkyViewPush
	SkyAtmosphere::skyViewPushOf (const AtmosphereParameters & parameters, const SkyFrameInputs & inputs) noexcept
	{
		const auto direction = normalizedOr(inputs.sunDirection, {0.0F, 1.0F, 0.0F});
		const auto altitude = std::isfinite(inputs.cameraAltitude) ? inputs.cameraAltitude : 0.0F;
		// The altitude is in meters and the radii in kilometers. The floor of 0.01 km keeps the
		// camera 10 m above the ground: with a radius of 6360, an altitude of 2000 gives 6362,
		// while 0 or a negative one gives 6360.01.
		const auto height = parameters.groundRadius + std::max(0.01F, altitude * 0.001F);
		const auto cosine = static_cast< float >(std::cos(angularRadius(inputs.sunAngularDiameter)));

		return {
			{direction[0], direction[1], direction[2], height},
			{inputs.sunIlluminance[0], inputs.sunIlluminance[1], inputs.sunIlluminance[2], cosine}
		};
	}

	// Lays the bodies out as the shader's uniform block: a header texel with the counts, three
	// texels per moon, five per planet. Unused slots stay zero. Illuminances become luminances
	// here, so the shader need not know a body's solid angle.
	SkyAtmosphere::BodiesBlock
	SkyAtmosphere::packBodies (const SkyFrameInputs & inputs) noexcept
	{
		BodiesBlock block{};
		// Clamped to the array sizes, which bounds both the reads of inputs and the writes into
		// the block. The header carries the clamped counts.
		const auto moonCount = std::min(inputs.moonCount, SkyFrameInputs::MaxMoons);
		const auto planetCount = std::min(inputs.planetCount, SkyFrameInputs::MaxPlanets);
		block[0] = static_cast< float >(moonCount);
		block[1] = static_cast< float >(planetCount);

		const Vector3 up{0.0F, 1.0F, 0.0F};

		for ( uint32_t k = 0; k < moonCount; ++k )
		{
			const auto & moon = inputs.moons[k];
			const auto r = angularRadius(moon.angularDiameter);
			// The solid angle of a cone of half-angle r: a moon 0.5° across covers about 5.98e-5
			// sr.
			const auto solidAngle = 2.0 * std::numbers::pi * (1.0 - std::cos(r));
			// Illuminance divided by solid angle and by the full-phase reflectance. A moon of zero
			// diameter or non-finite illuminance gets 0, which avoids a division by zero and makes
			// it dark; a negative illuminance also counts as 0.
			const auto scale = solidAngle > 0.0 && std::isfinite(moon.illuminance) ?
				std::max(0.0, static_cast< double >(moon.illuminance)) / (solidAngle * static_cast< double >(AtmosphereGLSL::FullPhaseLunarReflectance)) : 0.0;

			putTexel(block, 3 * k + 0, normalizedOr(moon.direction, up), static_cast< float >(std::cos(r)));
			putTexel(block, 3 * k + 1, scaled(moon.color, scale), finiteOrZero(moon.earthshine));
			putTexel(block, 3 * k + 2, normalizedOr(moon.pole, up), 0.0F);
		}

		for ( uint32_t k = 0; k < planetCount; ++k )
		{
			const auto & planet = inputs.planets[k];
			const auto r = angularRadius(planet.angularDiameter);
			// A non-finite phase angle is treated as 0, full phase.
			const auto alpha = std::isfinite(planet.phaseAngle) ? std::clamp(static_cast< double >(planet.phaseAngle), 0.0, std::numbers::pi) : 0.0;
			const auto phi = phaseIntegral(alpha, planet.lommelSeeliger);
			// Equal to 2π(1 - cos r), but without subtracting two nearly equal numbers, which
			// would lose digits at the tiny radius of a planet.
			const auto solidAngle = 4.0 * std::numbers::pi * std::sin(r / 2.0) * std::sin(r / 2.0);
			const auto illuminance = static_cast< double >(finiteOrZero(planet.illuminance));
			// Dividing by the phase integral as well makes the disc, summed over its lit part,
			// give the requested illuminance. Near new phase the integral tends to 0, so the
			// planet is made dark rather than infinitely bright.
			const auto scale = solidAngle > 0.0 && phi > 1.0e-9 ? illuminance / (solidAngle * phi) : 0.0;
			// A planet fills texels first to first + 4. The stride must therefore be at least 5,
			// and the first planet must start after the texels of the last possible moon.
			const auto first = PlanetTexels - 4 + TexelsPerPlanet * k;

			// The sine is stored, not the cosine as for a moon: a planet 20 arc seconds across has
			// a cosine of about 1 - 1.2e-9, which rounds to 1 in a float, whereas its sine,
			// 4.85e-5, survives.
			putTexel(block, first + 0, normalizedOr(planet.direction, up), static_cast< float >(std::sin(r)));
			putTexel(block, first + 1, scaled(planet.color, scale), planet.lommelSeeliger ? 1.0F : 0.0F);
			putTexel(block, first + 2, normalizedOr(planet.pole, up), static_cast< float >(scale));
			// The fallback is the X axis, not up, so that a planet with neither pole nor meridian
			// still gets two perpendicular axes.
			putTexel(block, first + 3, normalizedOr(planet.meridian, {1.0F, 0.0F, 0.0F}), 0.0F);
			putTexel(block, first + 4, normalizedOr(planet.lightDirection, up), 0.0F);
		}

		return block;
	}

	bool
	SkyAtmosphere::recordFrame (const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs)
	{
		if ( !this->isCreated() )
		{
			return false;
		}

		// Comes before the sky view pass, which samples the multiple scattering and should see the
		// new albedo in the same frame.
		this->recordGroundAlbedo(commandBuffer);

		for ( const auto * table : {&m_skyView, &m_frame} )
		{
			// The old layout is the one left by the bake or by the previous call, and the texels
			// in it may still be read by earlier work, which this barrier waits for.
			barrier(commandBuffer, *table, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
				ReadingStages, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		}

		const auto push = skyViewPushOf(m_parameters, inputs);
		const auto bodies = packBodies(inputs);

		// Waits on compute alone, because the set layout exposes the bodies to the compute stage
		// only.
		bufferBarrier(commandBuffer, *m_bodiesBuffer, VK_ACCESS_UNIFORM_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
		commandBuffer.update(*m_bodiesBuffer, 0, sizeof(bodies), bodies.data());
		bufferBarrier(commandBuffer, *m_bodiesBuffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_UNIFORM_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);

		const auto index = static_cast< size_t >(Pass::SkyView);
		commandBuffer.bind(*m_pipelines[index]);
		commandBuffer.bind(*m_sets[index], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
		// The height is rounded up to whole groups: 108 rows would take 14 groups, covering 112.
		// The width is divided exactly and must be a multiple of 8.
		commandBuffer.dispatch(SkyViewSize.width / 8, (SkyViewSize.height + 7) / 8, 1);

		for ( const auto * table : {&m_skyView, &m_frame} )
		{
			barrier(commandBuffer, *table, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, ReadingStages);
		}

		return true;
	}

	// Fills the two volumes for the camera of this frame. It uploads neither bodies nor
	// parameters, but uses what recordFrame() last put in the buffers. Returns false, with nothing
	// recorded, before creation.
	bool
	SkyAtmosphere::recordAerialPerspective (const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs, const SkyEnvironment::Grading & grading)
	{
		if ( !this->isCreated() )
		{
			return false;
		}

		for ( const auto * volume : {&m_aerialInscatter, &m_aerialTransmittance} )
		{
			// Both volumes are rewritten completely, so their old texels are discarded; this also
			// covers the first call, when they have no layout yet.
			barrier(commandBuffer, *volume, 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL,
				VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		}

		const auto skyView = skyViewPushOf(m_parameters, inputs);
		// 28 floats are filled, 112 bytes, so AerialPushConstantBytes must be at least that: the
		// matrix at 0-15, sun direction and camera height at 16-19, illuminance at 20-22,
		// saturation at 23, tint at 24-27. Float 23 takes the place that the sun's cosine has in
		// the sky view block.
		std::array< float, SkyAtmosphereShaders::AerialPushConstantBytes / sizeof(float) > push{};
		std::memcpy(push.data(), inputs.inverseRelativeViewProjection.data(), 16 * sizeof(float));
		std::copy(skyView.sunDirectionHeight.begin(), skyView.sunDirectionHeight.end(), push.begin() + 16);
		push[20] = inputs.sunIlluminance[0];
		push[21] = inputs.sunIlluminance[1];
		push[22] = inputs.sunIlluminance[2];
		push[23] = grading.saturation;
		push[24] = grading.tintIntensity[0];
		push[25] = grading.tintIntensity[1];
		push[26] = grading.tintIntensity[2];
		push[27] = grading.tintIntensity[3];

		const auto index = static_cast< size_t >(Pass::AerialPerspective);
		commandBuffer.bind(*m_pipelines[index]);
		commandBuffer.bind(*m_sets[index], *m_pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), push.data());
		// Groups span 8×8 texels of a single depth slice, hence the undivided third count: a side
		// of 32 would take 4×4×32 groups.
		commandBuffer.dispatch(AerialSize / 8, AerialSize / 8, AerialSize);

		for ( const auto * volume : {&m_aerialInscatter, &m_aerialTransmittance} )
		{
			barrier(commandBuffer, *volume, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
				VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
			// Set when the commands are recorded, not when they run, so later recording sees the
			// layout the volume will have by then.
			volume->image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}

		return true;
	}

	// Hands the sun and the grading to the environment, which receives this atmosphere as well.
	// The sun direction goes through as given, without the normalization of skyViewPushOf().
	// Before creation it returns silently.
	void
	SkyAtmosphere::recordEnvironment (Renderer & renderer, const Vulkan::CommandBuffer & commandBuffer, const SkyFrameInputs & inputs, const SkyEnvironment::Grading & grading)
	{
		if ( !this->isCreated() )
		{
			return;
		}

		SkyEnvironment::Inputs environmentInputs;
		environmentInputs.sunDirection = inputs.sunDirection;
		environmentInputs.sunIlluminance = inputs.sunIlluminance;
		environmentInputs.tintIntensity = grading.tintIntensity;
		environmentInputs.saturation = grading.saturation;

		m_environment->recordStage(renderer, commandBuffer, *this, environmentInputs);
	}
}
