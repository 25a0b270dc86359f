/*
 * Turns a render list into indexed indirect draws. For each frame, buildBatches describes the
 * entries, plans the runs and writes one record and one command per draw into the mapped buffers
 * of the frame's slot; dispatch then records an indirect draw for a run of two or more and uses
 * the instances' own draws for the rest. The two calls share the plan, the entry pointers and the
 * slot index, so the render list must outlive the dispatch. Both do nothing until createResources
 * has succeeded. One state tracker is handed to batched and individual draws alike.
 */
#include "BatchBuilder.hpp"

#include <cstring>

#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::MDI
{
	namespace
	{
		constexpr size_t ReservedRuns{256};

		/** @brief A whole host-visible buffer mapped for the scope; null data when the mapping failed. */
		class Mapping final
		{
			public:

				explicit Mapping (const Vulkan::Buffer & buffer) noexcept : m_buffer{buffer}, m_data{buffer.mapMemory(0, buffer.bytes())} { }

				// A copy would unmap the same buffer a second time from its own destructor.
				Mapping (const Mapping &) = delete;
				Mapping & operator= (const Mapping &) = delete;

				~Mapping ()
				{
					if ( m_data != nullptr )
					{
						m_buffer.unmapMemory(0, m_buffer.bytes());
					}
				}

				[[nodiscard]] void * data () const noexcept { return m_data; }

			private:

				// Held by reference, so the buffer must outlive the mapping.
				const Vulkan::Buffer & m_buffer;
				void * m_data;
		};
	}

	BatchBuilder::BatchBuilder (std::shared_ptr< Vulkan::Device > device, uint32_t framesInFlight) noexcept
		: m_device{std::move(device)}, m_framesInFlight{framesInFlight}
	{
		m_plan.runs.reserve(ReservedRuns);
	}

	BatchBuilder::~BatchBuilder ()
	{
		// The buffers go before this object's reference to the device they were made with.
		m_plan = {};
		m_indirectBuffers.clear();
		m_perDrawBuffers.clear();
		m_device.reset();
	}

	bool
	BatchBuilder::createResources ()
	{
		if ( m_device == nullptr )
		{
			TraceError{TracerTag} << "No Vulkan device provided !";

			return false;
		}

		m_perDrawBuffers.resize(m_framesInFlight);
		m_indirectBuffers.resize(m_framesInFlight);

		// Each slot gets its own pair, so writing the current frame leaves the draws of a frame
		// still in flight untouched. With room for 4096 draws, a slot takes 4096 × 80 = 327680
		// bytes of records and 4096 × 20 = 81920 bytes of commands.
		for ( uint32_t slot = 0; slot < m_framesInFlight; ++slot )
		{
			// The device address usage is required by perDrawSSBOAddress(), since the shader
			// reaches the records by address and not through a descriptor set.
			m_perDrawBuffers[slot] = std::make_unique< Vulkan::Buffer >(m_device, 0, PerDrawBufferBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true);

			if ( !m_perDrawBuffers[slot]->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create per-draw SSBO !";

				return false;
			}

			m_indirectBuffers[slot] = std::make_unique< Vulkan::Buffer >(m_device, 0, IndirectBufferBytes, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, true);

			if ( !m_indirectBuffers[slot]->createOnHardware() )
			{
				TraceError{TracerTag} << "Failed to create indirect buffer !";

				return false;
			}
		}

		// Set last, with release order: a thread that reads true through isReady() also sees the
		// filled buffer vectors. After a failure above the flag is not set, and the other methods
		// return early.
		m_ready.store(true, std::memory_order_release);
		TraceSuccess{TracerTag} << "MDI resources created successfully (per-draw SSBO + indirect buffers).";

		return true;
	}

	uint32_t
	BatchBuilder::buildBatches (const Scenes::RenderBatch::List & renderBatches, uint32_t frameIndex, uint32_t readStateIndex)
	{
		// Everything the last build published is cleared before any early return, so a build that
		// stops halfway leaves an empty plan and dispatch() records nothing from an older list.
		m_plan.runs.clear();
		m_plan.overflow.clear();
		m_plan.skipped.clear();
		m_skippedEntries.clear();
		m_overflowEntries.clear();
		m_totalDrawsBatched.store(0, std::memory_order_release);
		m_totalFallbackDraws.store(0, std::memory_order_release);
		m_skippedCount.store(0, std::memory_order_release);

		if ( !this->isReady() || renderBatches.empty() || frameIndex >= m_framesInFlight )
		{
			return 0;
		}

		/* Step 1: the candidates, in key order. */
		m_entries.clear();
		// Clearing keeps the allocated capacity, so later frames of similar size refill both
		// vectors without allocating.
		m_candidates.clear();

		for ( const auto & [key, entry] : renderBatches )
		{
			// Only the address is kept: the list must stay alive and its elements in place until
			// dispatch() and the users of skippedEntries() are done. Both vectors grow together,
			// so a position in the plan is valid in either one.
			m_entries.push_back(&entry);
			// The model matrix is computed here for this read state. dispatch() takes its view
			// matrices from the read state it is given, so both calls need the same index to
			// agree.
			m_candidates.push_back(describeEntry(entry, readStateIndex));
		}

		/* Step 2: the runs, then the slot's records and commands. */
		auto plan = planBatches(m_candidates, MaxDrawsPerFrame);

		// Both mappings last until the function returns, on the failure paths too; if only one
		// succeeds, its destructor still unmaps it.
		const Mapping records{*m_perDrawBuffers[frameIndex]};
		const Mapping commands{*m_indirectBuffers[frameIndex]};

		if ( records.data() == nullptr || commands.data() == nullptr )
		{
			TraceError{TracerTag} << "Failed to map MDI buffers !";

			return 0;
		}

		const std::span< PerDrawRecord > recordSpan{static_cast< PerDrawRecord * >(records.data()), MaxDrawsPerFrame};
		const std::span< IndirectCommand > commandSpan{static_cast< IndirectCommand * >(commands.data()), MaxDrawsPerFrame};

		// Fails only when a span is shorter than the plan, which the capacity given to
		// planBatches() rules out as long as both use MaxDrawsPerFrame.
		if ( !writeDraws(plan, m_candidates, recordSpan, commandSpan) )
		{
			TraceError{TracerTag} << "Failed to write the MDI draws !";

			return 0;
		}

		// The plan speaks in list positions; callers and dispatch() want the entries themselves,
		// in the same order.
		for ( const auto index : plan.skipped )
		{
			m_skippedEntries.push_back(m_entries[index]);
		}

		for ( const auto index : plan.overflow )
		{
			m_overflowEntries.push_back(m_entries[index]);
		}

		// The plan is stored only once its records and commands are written, so a stored run has
		// its data in the buffers.
		m_plan = std::move(plan);
		// dispatch() compares its frame index with this one before it uses the slot's address.
		m_builtFrameIndex = frameIndex;
		m_totalDrawsBatched.store(m_plan.drawsBatched, std::memory_order_release);
		m_totalFallbackDraws.store(m_plan.fallbackDraws, std::memory_order_release);
		m_skippedCount.store(static_cast< uint32_t >(m_plan.skipped.size()), std::memory_order_release);

		return static_cast< uint32_t >(m_plan.runs.size());
	}

	uint64_t
	BatchBuilder::perDrawSSBOAddress (uint32_t frameIndex) const noexcept
	{
		if ( !this->isReady() || frameIndex >= m_framesInFlight || m_perDrawBuffers[frameIndex] == nullptr )
		{
			return 0;
		}

		const VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO, nullptr, m_perDrawBuffers[frameIndex]->handle()};

		return vkGetBufferDeviceAddress(m_device->handle(), &info);
	}

	void
	BatchBuilder::drawIndividually (const Scenes::RenderBatch & entry, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet, RenderableInstance::RenderStateTracker & tracker)
	{
		if ( entry.renderableInstance == nullptr )
		{
			return;
		}

		RenderableInstance::RenderRequest request;
		request.readStateIndex = readStateIndex;
		request.renderTarget = renderTarget;
		request.frameIndex = frameIndex;
		request.renderPassType = RenderPassType::SimplePass;
		request.layerIndex = entry.layerIndex;
		request.worldCoordinates = entry.worldCoordinates;
		request.levelOfDetail = entry.lodLevel;
		request.bindlessSet = bindlessSet;

		entry.renderableInstance->render(request, commandBuffer, &tracker);
	}

	// Returns false only before the indirect draw is recorded, so the caller can draw the entries
	// one by one without drawing them twice. True means the run is dealt with, which includes the
	// case where it is left out for want of a material descriptor set.
	bool
	BatchBuilder::dispatchRun (const Run & run, uint64_t base, const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet, RenderableInstance::RenderStateTracker & tracker) const
	{
		// The first entry can speak for the whole run, because planBatches() groups only entries
		// with the same renderable, geometry, material and layer.
		const auto & first = *m_entries[run.entries.front()];
		const auto & instance = *first.renderableInstance;
		const auto * renderable = instance.renderable();
		const auto program = instance.resolveMDIProgram(renderTarget, first.layerIndex);
		// Level 0 is the geometry describeEntry() took the index ranges from; binding another
		// level would make the commands address the wrong indices.
		const auto * geometry = renderable != nullptr ? renderable->geometry(0) : nullptr;

		if ( program == nullptr || program->graphicsPipeline() == nullptr || program->pipelineLayout() == nullptr || geometry == nullptr )
		{
			return false;
		}

		const auto * material = renderable->material(first.layerIndex);
		const auto * materialSet = material != nullptr ? material->descriptorSet(frameIndex) : nullptr;

		if ( material != nullptr && materialSet == nullptr )
		{
			TraceError{TracerTag} << "The material '" << material->name() << "' has no descriptor set for frame #" << frameIndex << " ! Batch skipped.";

			return true;
		}

		const auto pipeline = program->graphicsPipeline()->handle();

		// After a pipeline change the tracked sets are forgotten, because sets bound under another
		// pipeline layout may no longer be valid. The null handles make the comparisons below bind
		// each needed set again.
		if ( tracker.pipeline != pipeline )
		{
			commandBuffer.bind(*program->graphicsPipeline());
			tracker.pipeline = pipeline;
			tracker.materialSet = VK_NULL_HANDLE;
			tracker.lightSet = VK_NULL_HANDLE;
			tracker.lightOffset = -1;
			tracker.viewSet = VK_NULL_HANDLE;
			tracker.sceneTransformsSet = VK_NULL_HANDLE;
			tracker.bindlessSet = VK_NULL_HANDLE;
		}

		if ( !tracker.viewportSet )
		{
			renderTarget->setViewport(commandBuffer);
			tracker.viewportSet = true;
		}

		// A tracked instance buffer means the last vertex binding was made for another kind of
		// draw. This draw takes its matrices from the records, so the geometry is bound again
		// alone and the field reset to null.
		if ( !tracker.geometryBound || tracker.geometry != geometry || tracker.layerIndex != first.layerIndex || tracker.instanceBuffer != VK_NULL_HANDLE )
		{
			commandBuffer.bind(*geometry, first.layerIndex);
			tracker.geometry = geometry;
			tracker.layerIndex = first.layerIndex;
			tracker.instanceBuffer = VK_NULL_HANDLE;
			tracker.geometryBound = true;
		}

		const auto & view = renderTarget->viewMatrices();
		// Pushed for every run, as the address moves with its first draw: a run starting at draw 3
		// gets base + 3 × 80 = base + 240. The product applies the view first, then the
		// projection.
		const auto pushes = makePushConstants(base, run.firstDraw, view.projectionMatrix(readStateIndex) * view.viewMatrix(readStateIndex, false, 0));
		commandBuffer.pushConstants(*program->pipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(pushes), &pushes);

		/* The sets at the numbers the program gives them, each bound only when it changed. */
		const auto * viewSet = view.descriptorSet();

		for ( const auto & [type, set] : runSetBindings(program->setIndexes(), materialSet != nullptr, bindlessSet != nullptr) )
		{
			const Vulkan::DescriptorSet * descriptorSet = nullptr;
			VkDescriptorSet * tracked = nullptr;

			switch ( type )
			{
				case Tessaline::SetType::PerView :
					descriptorSet = viewSet;
					tracked = &tracker.viewSet;
					break;

				case Tessaline::SetType::PerModelLayer :
					descriptorSet = materialSet;
					tracked = &tracker.materialSet;
					break;

				case Tessaline::SetType::PerBindless :
					descriptorSet = bindlessSet;
					tracked = &tracker.bindlessSet;
					break;

				default :
					break;
			}

			// A listed set with nothing to bind, such as a target without a view set, sends the
			// run back to individual draws.
			if ( descriptorSet == nullptr || tracked == nullptr )
			{
				return false;
			}

			if ( *tracked != descriptorSet->handle() )
			{
				commandBuffer.bind(*descriptorSet, *program->pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, set);
				*tracked = descriptorSet->handle();
			}
		}

		// The stride is the size of one command because they are packed without gaps. A run with
		// first draw 3 and two draws reads the commands at bytes 60 and 80. The buffer is that of
		// the built slot, which dispatch() has already matched with the frame index through a
		// non-zero base.
		commandBuffer.drawIndexedIndirect(m_indirectBuffers[m_builtFrameIndex]->handle(), run.indirectOffset, run.drawCount, sizeof(IndirectCommand));

		return true;
	}

	void
	BatchBuilder::dispatch (const std::shared_ptr< const RenderTarget::Abstract > & renderTarget, const Vulkan::CommandBuffer & commandBuffer, uint32_t frameIndex, uint32_t readStateIndex, const Vulkan::DescriptorSet * bindlessSet) const
	{
		if ( !this->isReady() || renderTarget == nullptr || (m_plan.runs.empty() && m_overflowEntries.empty()) )
		{
			return;
		}

		/* The records were written into the slot of the build: another slot's address would read other draws. */
		const uint64_t base = frameIndex == m_builtFrameIndex ? this->perDrawSSBOAddress(frameIndex) : 0;
		// Starts empty on each call, so nothing is assumed about what was bound in the command
		// buffer before.
		RenderableInstance::RenderStateTracker tracker{};

		for ( const auto & run : m_plan.runs )
		{
			if ( run.entries.empty() )
			{
				continue;
			}

			// The tests run from left to right, so dispatchRun() is reached only with at least two
			// draws and a valid address. A base of 0, from a frame index other than the built one,
			// sends every run to the loop below.
			if ( run.drawCount >= 2 && base != 0 && this->dispatchRun(run, base, renderTarget, commandBuffer, frameIndex, readStateIndex, bindlessSet, tracker) )
			{
				continue;
			}

			for ( const auto index : run.entries )
			{
				drawIndividually(*m_entries[index], renderTarget, commandBuffer, frameIndex, readStateIndex, bindlessSet, tracker);
			}
		}

		/* Past the slot's capacity the entries are drawn one by one, never dropped. */
		for ( const auto * entry : m_overflowEntries )
		{
			drawIndividually(*entry, renderTarget, commandBuffer, frameIndex, readStateIndex, bindlessSet, tracker);
		}
	}
}
