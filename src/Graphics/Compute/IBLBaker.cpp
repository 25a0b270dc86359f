/*
 * Bakes image-based-lighting textures with compute shaders on the graphics queue.
 * generateBRDFLut() builds all it needs, runs once and lets it go, whereas the environment bake
 * keeps its pipelines, layouts and command buffer in members for later calls. There,
 * createEnvironmentBindings() validates the textures, makes the pipelines on first use and writes
 * one descriptor set per destination level. The record methods then add one
 * barrier-dispatch-barrier pass per set, and bakeEnvironment() chains these steps, submits and
 * waits. Images count as shader-readable only after the GPU work has completed.
 */
#include "IBLBaker.hpp"

#include <algorithm>

#include "Graphics/IBLTexture.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/TextureInterface.hpp"

namespace Ovl::Graphics::Compute
{
	namespace
	{
		// Must equal local_size_x and local_size_y of the shaders: the dispatch counts are derived
		// from it, and a mismatch would leave texels unwritten or waste invocations.
		constexpr uint32_t WorkgroupSize{8};

		/* The compute module of a source, compiled at run time; null on failure (the shader service traces why, the caller what). */
		[[nodiscard]]
		std::shared_ptr< Vulkan::ShaderModule >
		compileCompute (Tessaline::ShaderManager & shaderManager, const std::shared_ptr< Vulkan::Device > & device, const char * name, const std::string & source)
		{
			return shaderManager.getShaderModuleFromSourceCode(device, name, Tessaline::ShaderType::ComputeShader, source);
		}

		/* A created compute pipeline of a module over a layout; null on failure (the caller traces). */
		[[nodiscard]]
		std::unique_ptr< Vulkan::ComputePipeline >
		makePipeline (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Vulkan::PipelineLayout > & layout, const Vulkan::ShaderModule & module)
		{
			auto pipeline = std::make_unique< Vulkan::ComputePipeline >(device, layout);

			// The module has to be set before creation, since the hardware pipeline is built from
			// it. On failure the half-made pipeline is released here, so callers only ever see a
			// usable one or null.
			if ( !pipeline->setShaderModule(module) || !pipeline->createOnHardware() )
			{
				return nullptr;
			}

			return pipeline;
		}
	}

	// Expects the sets in the order createEnvironmentBindings() makes them: one per prefiltered
	// level, the irradiance one last. The object must outlive the GPU execution of the commands
	// recorded with it.
	IBLEnvironmentBindings::IBLEnvironmentBindings (std::shared_ptr< Vulkan::DescriptorPool > pool, std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets) noexcept
		: m_pool{std::move(pool)}, m_sets{std::move(sets)}
	{

	}

	IBLEnvironmentBindings::~IBLEnvironmentBindings ()
	{
		/* The sets go back to the pool before it goes. */
		m_sets.clear();
		m_pool.reset();
	}

	const Vulkan::DescriptorSet *
	IBLEnvironmentBindings::prefilter (uint32_t level) const noexcept
	{
		// The last set belongs to the irradiance pass and is excluded here. With 5 levels there
		// are 6 sets: level 4 gives 5 < 6 and is found, level 5 gives 6 < 6 and yields null.
		return level + 1 < m_sets.size() ? m_sets[level].get() : nullptr;
	}

	const Vulkan::DescriptorSet *
	IBLEnvironmentBindings::irradiance () const noexcept
	{
		return m_sets.empty() ? nullptr : m_sets.back().get();
	}

	// Creates nothing on the GPU; the environment objects are made by the first call that needs
	// them. The shader manager is used by later bakes and has to stay alive as long as they can
	// run.
	IBLBaker::IBLBaker (std::shared_ptr< Vulkan::Device > device, Tessaline::ShaderManager & shaderManager) noexcept
		: m_device{std::move(device)}, m_shaderManager{shaderManager}
	{

	}

	// Releases dependents before what they were made from: the command buffer before its pool, the
	// pipelines before their layout, that layout before the set layout. Work recorded with these
	// pipelines must have finished by then.
	IBLBaker::~IBLBaker ()
	{
		m_commandBuffer.reset();
		m_commandPool.reset();
		m_irradiancePipeline.reset();
		m_prefilterPipeline.reset();
		m_environmentPipelineLayout.reset();
		m_environmentSetLayout.reset();
	}

	// Blocks the calling thread until the queue has run the commands. The command buffer must come
	// from a pool of the graphics family, as both pools here do; a missing queue counts as a
	// failure.
	bool
	IBLBaker::submitAndWait (const Vulkan::CommandBuffer & commandBuffer) const
	{
		auto * queue = m_device->graphicsQueues().queue(Vulkan::QueuePriority::High);

		return queue != nullptr && queue->submitAndWait(commandBuffer.handle());
	}

	// Blocks until the table is written. The destination must already exist on the GPU with a
	// storage view of level 0; any failure is traced and returns false before the image's recorded
	// layout is changed.
	bool
	IBLBaker::generateBRDFLut (const IBLTexture & destination) const
	{
		if ( destination.role() != IBLTexture::Role::BRDFLut || !destination.isCreated() || destination.storageView(0) == nullptr )
		{
			TraceError{TracerTag} << "The destination texture is not a created BRDF LUT !";

			return false;
		}

		/* The pass's objects live for this bake only. */
		const auto module = compileCompute(m_shaderManager, m_device, "IBLBRDFLutCS", BRDFLutShaderSource);

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the BRDF LUT compute shader !";

			return false;
		}

		const auto setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "IBLBRDFLutDSLayout");

		if ( !setLayout->declare({0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !setLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the descriptor set layout !";

			return false;
		}

		// No push constant range is declared: the BRDF shader reads its size from the bound image
		// itself.
		const auto pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "IBLBRDFLutPipelineLayout", Vulkan::PipelineLayout::SetLayouts{setLayout}, Vulkan::PipelineLayout::PushConstantRanges{});

		if ( !pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the pipeline layout !";

			return false;
		}

		const auto pipeline = makePipeline(m_device, pipelineLayout, *module);

		if ( pipeline == nullptr )
		{
			TraceError{TracerTag} << "Failed to create the compute pipeline !";

			return false;
		}

		// The free flag lets the set return to the pool when it is destroyed. The set is declared
		// after the pool, so it goes first at every exit.
		const auto pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}}, 1, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the descriptor pool !";

			return false;
		}

		Vulkan::DescriptorSet set{pool, setLayout};

		if ( !set.create() || !set.writeStorageImage(0, *destination.storageView(0), VK_IMAGE_LAYOUT_GENERAL) )
		{
			TraceError{TracerTag} << "Failed to allocate the descriptor set !";

			return false;
		}

		const auto commandPool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

		if ( !commandPool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the command pool !";

			return false;
		}

		const Vulkan::CommandBuffer commandBuffer{commandPool};

		if ( !commandBuffer.isCreated() || !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Failed to create/begin the command buffer !";

			return false;
		}

		const auto & image = *destination.image();
		const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mipLevels(), 0, image.arrayLayers()};

		// Starting from UNDEFINED discards the old content, which is fine because the shader
		// writes every texel of level 0. GENERAL is the layout announced in the descriptor, so the
		// two must stay equal.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), 0, VK_ACCESS_SHADER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, whole},
			VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
		commandBuffer.bind(*pipeline);
		commandBuffer.bind(set, *pipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		// Rounds up so that a partial group still covers the border: 500 px gives 507 / 8 = 63
		// groups, or 504 invocations, and the shader drops the last 4.
		commandBuffer.dispatch((image.width() + WorkgroupSize - 1) / WorkgroupSize, (image.height() + WorkgroupSize - 1) / WorkgroupSize, 1);
		// Makes the shader writes visible to fragment shaders and moves the image to the layout in
		// which it is sampled.
		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image.handle(), VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, whole},
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		if ( !commandBuffer.end() )
		{
			TraceError{TracerTag} << "Failed to end the command buffer !";

			return false;
		}

		if ( !this->submitAndWait(commandBuffer) )
		{
			TraceError{TracerTag} << "Failed to submit the BRDF LUT bake !";

			return false;
		}

		// Recorded on the CPU side only now, because the transition takes effect when the commands
		// run and not when they are recorded.
		destination.image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		TraceSuccess{TracerTag} << "BRDF LUT (" << image.width() << "px², RGBA16F, " << BRDFSampleCount << " samples) baked successfully.";

		return true;
	}

	// Idempotent: later calls return at once when both pipelines exist. After a failure, the next
	// call retries and reuses the layouts already made.
	bool
	IBLBaker::ensureEnvironmentPipelines ()
	{
		// Covers the lazy creation, so that two threads asking for bindings at the same time do
		// not build the objects twice.
		const std::scoped_lock lock{m_pipelinesMutex};

		if ( m_prefilterPipeline != nullptr && m_irradiancePipeline != nullptr )
		{
			return true;
		}

		/* Step 1: both shaders. */
		const auto prefilterModule = compileCompute(m_shaderManager, m_device, "IBLPrefilterCS", PrefilterShaderSource);
		// Skipped when the first compilation failed, so the single null test below covers both
		// modules.
		const auto irradianceModule = prefilterModule != nullptr ? compileCompute(m_shaderManager, m_device, "IBLIrradianceCS", IrradianceShaderSource) : nullptr;

		if ( irradianceModule == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the environment IBL compute shaders !";

			return false;
		}

		/* Step 2: the layouts (kept once made). */
		if ( m_environmentSetLayout == nullptr || !m_environmentSetLayout->isCreated() )
		{
			// Stored in the member only once creation has succeeded, so a failed attempt leaves no
			// half-made layout behind. Bindings 0 and 1 match sourceEnv and destFaces in the
			// shaders.
			auto setLayout = std::make_shared< Vulkan::DescriptorSetLayout >(m_device, "IBLEnvironmentDSLayout");

			if ( !setLayout->declare({0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) ||
				!setLayout->declare({1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}) || !setLayout->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create the environment descriptor set layout !";

				return false;
			}

			m_environmentSetLayout = std::move(setLayout);
		}

		if ( m_environmentPipelineLayout == nullptr || !m_environmentPipelineLayout->isCreated() )
		{
			// One layout serves both pipelines, which is why the irradiance pass receives the same
			// push constant block as the prefilter one.
			auto pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(m_device, "IBLEnvironmentPipelineLayout", Vulkan::PipelineLayout::SetLayouts{m_environmentSetLayout},
				Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants)}});

			if ( !pipelineLayout->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create the environment pipeline layout !";

				return false;
			}

			m_environmentPipelineLayout = std::move(pipelineLayout);
		}

		/* Step 3: both pipelines, replacing any previous one. */
		m_prefilterPipeline = makePipeline(m_device, m_environmentPipelineLayout, *prefilterModule);
		m_irradiancePipeline = m_prefilterPipeline != nullptr ? makePipeline(m_device, m_environmentPipelineLayout, *irradianceModule) : nullptr;

		if ( m_irradiancePipeline == nullptr )
		{
			// Keeps the pair all or nothing: with the prefilter pipeline left alone,
			// recordPrefilterMip() would accept work that has no matching irradiance pass.
			m_prefilterPipeline.reset();

			TraceError{TracerTag} << "Failed to create the environment compute pipelines !";

			return false;
		}

		/* Step 4: the command pool and buffer of bakeEnvironment(). */
		if ( m_commandBuffer == nullptr )
		{
			auto commandPool = std::make_shared< Vulkan::CommandPool >(m_device, m_device->graphicsQueues().familyIndex(), true, true);

			if ( !commandPool->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create the environment command pool !";

				return false;
			}

			auto commandBuffer = std::make_unique< Vulkan::CommandBuffer >(commandPool);

			if ( !commandBuffer->isCreated() )
			{
				TraceError{TracerTag} << "Failed to create the environment command buffer !";

				return false;
			}

			// Both members are set together, so a non-null command buffer implies its pool is held
			// too.
			m_commandPool = std::move(commandPool);
			m_commandBuffer = std::move(commandBuffer);
		}

		return true;
	}

	// The source must be a plain cube view, as the shaders declare a samplerCube. The sets refer
	// to its image view and sampler and to the destinations' storage views, so all of these have
	// to live until the recorded work has finished. Returns null after a trace on any failure.
	std::unique_ptr< IBLBaker::EnvironmentBindings >
	IBLBaker::createEnvironmentBindings (const Vulkan::TextureInterface & source, const IBLTexture & irradiance, const IBLTexture & prefiltered)
	{
		/* Step 1: what is bound. */
		if ( !source.isCreated() || !source.isCubemapTexture() || source.type() != VK_IMAGE_VIEW_TYPE_CUBE )
		{
			TraceError{TracerTag} << "The source environment texture is not a created cubemap !";

			return nullptr;
		}

		if ( irradiance.role() != IBLTexture::Role::IrradianceCubemap || !irradiance.isCreated() )
		{
			TraceError{TracerTag} << "The irradiance destination is not a created IrradianceCubemap texture !";

			return nullptr;
		}

		if ( prefiltered.role() != IBLTexture::Role::PrefilteredCubemap || !prefiltered.isCreated() )
		{
			TraceError{TracerTag} << "The prefiltered destination is not a created PrefilteredCubemap texture !";

			return nullptr;
		}

		/* Step 2: the pipelines and layouts. */
		if ( !this->ensureEnvironmentPipelines() )
		{
			return nullptr;
		}

		/* Step 3: one set per prefiltered level, then the irradiance one. */
		const uint32_t levels = prefiltered.mipLevels();
		// Each set uses one sampled source and one storage image, so the same count sizes the sets
		// and both descriptor types: 5 levels need 6 of each.
		const uint32_t count = levels + 1;
		auto pool = std::make_shared< Vulkan::DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, count}},
			count, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the environment descriptor pool !";

			return nullptr;
		}

		/* Step 4: each set reads the source and writes its destination level. */
		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;
		sets.reserve(count);

		for ( uint32_t index = 0; index < count; ++index )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(pool, m_environmentSetLayout);

			if ( !set->create() )
			{
				TraceError{TracerTag} << "Failed to allocate an environment descriptor set !";

				return nullptr;
			}

			// The last index, equal to levels, selects the irradiance map; the smaller ones select
			// the prefiltered level of the same number. The accessors of the bindings rely on this
			// order.
			const auto destination = index < levels ? prefiltered.storageView(index) : irradiance.storageView(0);

			if ( destination == nullptr )
			{
				TraceError{TracerTag} << "An environment destination has no storage view !";

				return nullptr;
			}

			// The source has to be in SHADER_READ_ONLY_OPTIMAL when the commands run: no barrier
			// for it is recorded here. The destination uses GENERAL, the layout set by
			// recordEnvironmentPass().
			if ( !set->writeCombinedImageSampler(0, *source.imageView(), *source.sampler(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) || !set->writeStorageImage(1, *destination, VK_IMAGE_LAYOUT_GENERAL) )
			{
				TraceError{TracerTag} << "Failed to allocate an environment descriptor set !";

				return nullptr;
			}

			sets.emplace_back(std::move(set));
		}

		return std::make_unique< EnvironmentBindings >(std::move(pool), std::move(sets));
	}

	void
	IBLBaker::recordCubeBarrier (const Vulkan::CommandBuffer & commandBuffer, VkImage image, const CubeBarrier & barrier) noexcept
	{
		// The range spans all 6 faces but only the requested levels, so other levels of the
		// cubemap keep their layout.
		const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, barrier.baseMipLevel, barrier.levelCount, 0, 6};

		commandBuffer.pipelineBarrier(Vulkan::Sync::ImageMemoryBarrier{image, barrier.srcAccessMask, barrier.dstAccessMask,
			static_cast< VkImageLayout >(barrier.oldLayout), static_cast< VkImageLayout >(barrier.newLayout), range},
			barrier.srcStageMask, barrier.dstStageMask);
	}

	// Records one dispatch for a whole level. The callers have checked their pipeline for null,
	// which also guarantees the pipeline layout, as no pipeline is made without it. The image's
	// recorded layout is left alone; bakeEnvironment() updates it after the run.
	void
	IBLBaker::recordEnvironmentPass (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::ComputePipeline & pipeline, const Vulkan::DescriptorSet & set, const IBLTexture & destination, uint32_t level, const PushConstants & pushConstants) const noexcept
	{
		const auto image = destination.image()->handle();
		const uint32_t groups = (pushConstants.destSize + WorkgroupSize - 1) / WorkgroupSize;

		// Waits for all earlier commands, which may still be sampling this level. No source access
		// is needed because UNDEFINED drops the previous content.
		recordCubeBarrier(commandBuffer, image, {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT,
			VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, level, 1});

		commandBuffer.bind(pipeline);
		commandBuffer.bind(set, *m_environmentPipelineLayout, VK_PIPELINE_BIND_POINT_COMPUTE, 0);
		commandBuffer.pushConstants(*m_environmentPipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants), &pushConstants);
		// One group layer per face: local_size_z is 1, so gl_GlobalInvocationID.z runs from 0 to 5
		// and serves as both face number and array layer.
		commandBuffer.dispatch(groups, groups, 6);

		// The destination covers all stages, so any shader recorded later may sample the level.
		recordCubeBarrier(commandBuffer, image, {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, level, 1});
	}

	// sourceSize must be the width of the source's level 0, from which the shader derives its mip
	// choice. A refused level is traced and nothing is recorded for it, with no return value to
	// tell the caller.
	void
	IBLBaker::recordPrefilterMip (const Vulkan::CommandBuffer & commandBuffer, const EnvironmentBindings & bindings, uint32_t level, const IBLTexture & prefiltered, uint32_t sourceSize, const StarMask & starMask) const noexcept
	{
		const auto * set = bindings.prefilter(level);
		const uint32_t levels = prefiltered.mipLevels();

		if ( m_prefilterPipeline == nullptr || set == nullptr || level >= levels )
		{
			TraceError{TracerTag} << "The prefiltered level #" << level << " cannot be recorded !";

			return;
		}

		// Roughness is spread evenly over the chain and samples grow with it: 5 levels give 0,
		// 0.25, 0.5, 0.75 and 1 with 64, 96, 128, 160 and 192 samples. The lower bound of 1
		// matters when the shift reaches zero, and a single level gets roughness 0 instead of a
		// division by zero.
		const PushConstants pushConstants{
			sourceSize,
			std::max(PrefilteredSize >> level, 1U),
			64 + 32 * level,
			levels >= 2 ? static_cast< float >(level) / static_cast< float >(levels - 1) : 0.0F,
			{starMask.direction[0], starMask.direction[1], starMask.direction[2], starMask.halfAngle}
		};

		this->recordEnvironmentPass(commandBuffer, *m_prefilterPipeline, *set, prefiltered, level, pushConstants);
	}

	void
	IBLBaker::recordIrradiance (const Vulkan::CommandBuffer & commandBuffer, const EnvironmentBindings & bindings, const IBLTexture & irradiance, uint32_t sourceSize, const StarMask & starMask) const noexcept
	{
		const auto * set = bindings.irradiance();

		if ( m_irradiancePipeline == nullptr || set == nullptr )
		{
			TraceError{TracerTag} << "The irradiance bake cannot be recorded !";

			return;
		}

		// The order follows the GLSL block. The 1.0 only fills the roughness slot, which the
		// irradiance shader does not read.
		const PushConstants pushConstants{
			sourceSize,
			IrradianceSize,
			IrradianceSampleCount,
			1.0F,
			{starMask.direction[0], starMask.direction[1], starMask.direction[2], starMask.halfAngle}
		};

		this->recordEnvironmentPass(commandBuffer, *m_irradiancePipeline, *set, irradiance, 0, pushConstants);
	}

	// Returns once the GPU has finished, so the local bindings may be destroyed on exit. All calls
	// record into the one m_commandBuffer, outside the mutex, so bakes must run one at a time.
	bool
	IBLBaker::bakeEnvironment (const Vulkan::TextureInterface & source, const IBLTexture & irradiance, const IBLTexture & prefiltered, const StarMask & starMask)
	{
		/* Step 1: the bindings (and the pipelines). */
		const auto bindings = this->createEnvironmentBindings(source, irradiance, prefiltered);

		if ( bindings == nullptr )
		{
			return false;
		}

		/* Steps 2 and 3: every prefiltered level, then the irradiance. */
		const uint32_t sourceSize = source.image()->width();

		/* The pipelines may exist without the command buffer when its creation failed once. */
		if ( m_commandBuffer == nullptr || !m_commandBuffer->begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			TraceError{TracerTag} << "Failed to begin the environment command buffer !";

			return false;
		}

		for ( uint32_t level = 0; level < prefiltered.mipLevels(); ++level )
		{
			// The levels do not depend on each other: each pass reads only the source and writes
			// its own level.
			this->recordPrefilterMip(*m_commandBuffer, *bindings, level, prefiltered, sourceSize, starMask);
		}

		this->recordIrradiance(*m_commandBuffer, *bindings, irradiance, sourceSize, starMask);

		if ( !m_commandBuffer->end() )
		{
			TraceError{TracerTag} << "Failed to end the environment command buffer !";

			return false;
		}

		/* Step 4: run it and wait. */
		const bool ran = this->submitAndWait(*m_commandBuffer);

		// Done before the result is tested, so that a failed submission goes through the reset as
		// well.
		static_cast< void >(m_commandBuffer->reset());

		if ( !ran )
		{
			TraceError{TracerTag} << "Failed to submit the environment IBL bake !";

			return false;
		}

		/* Step 5: both cubemaps are sampled from now on. */
		irradiance.image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		// Reached only after a completed run; on the failure paths above, both images keep their
		// previously recorded layout.
		prefiltered.image()->setCurrentLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		if ( starMask.halfAngle > 0.0F )
		{
			// The half-angle is held in radians and shown in degrees: 0.1 prints as about 5.73.
			TraceInfo{TracerTag} << "Environment IBL baked with the in-texture celestial body masked out: cone half-angle " << starMask.halfAngle / 3.1415927F * 180.0F <<
				" deg toward (" << starMask.direction[0] << ", " << starMask.direction[1] << ", " << starMask.direction[2] << ").";
		}

		return true;
	}
}
