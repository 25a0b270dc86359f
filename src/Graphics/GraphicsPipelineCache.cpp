/*
 * Shares finished graphics pipelines between callers asking for the same state on the same render
 * pass and layout. finalize() turns the request into a key, then takes the stored pipeline, waits
 * for a thread already building it, or builds it outside the lock. The pipelines and the record of
 * which render pass uses which keys and programs are guarded by m_lock, so the entries of a dead
 * render pass can be found and dropped. Dropped pipelines go to the deferred destructor once the
 * lock is released, whereas clear() destroys them on the spot.
 */
#include "GraphicsPipelineCache.hpp"

#include <algorithm>

#include "Graphics/ProgramCache.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Graphics
{
	GraphicsPipelineCache::GraphicsPipelineCache (Vulkan::DeferredDestructor & deferredDestructor, ProgramCache & programCache) noexcept
		: m_deferredDestructor{deferredDestructor},
		m_programCache{programCache}
	{

	}

	GraphicsPipelineCache::~GraphicsPipelineCache () = default;

	void
	GraphicsPipelineCache::reserve ()
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		m_pipelines.reserve(ReservedEntries);
	}

	// The pipeline argument is input and output: on a hit the caller's object is replaced by the
	// stored one, so the pointer must be read again after the call. On failure it still points to
	// the caller's object.
	bool
	GraphicsPipelineCache::finalize (const Vulkan::Framebuffer & framebuffer, const std::shared_ptr< Tessaline::Program > & program, std::shared_ptr< Vulkan::GraphicsPipeline > & pipeline)
	{
		if ( pipeline == nullptr )
		{
			TraceError{TracerTag} << "No graphics pipeline to finalize !";

			return false;
		}

		const auto & renderPass = framebuffer.renderPass();

		if ( renderPass == nullptr || !renderPass->isCreated() )
		{
			TraceError{TracerTag} << "The framebuffer has no created render pass to finalize the pipeline '" << pipeline->name() << "' for !";

			return false;
		}

		// Without a program the layout is null and adds nothing to the key.
		const std::shared_ptr< const Vulkan::PipelineLayout > layout = program != nullptr ? program->pipelineLayout() : nullptr;

		/* The render pass by its creation serial and the layout by its content: nothing a destroyed object could hand to a new one. */
		Base::ExactKey key;
		key.reserve(1024);
		key.appendNumber(renderPass->serial());
		key.appendText(pipeline->getKey(VK_NULL_HANDLE));

		if ( layout != nullptr )
		{
			key.appendText(layout->identifier());
		}

		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > evicted;
		std::vector< std::weak_ptr< Tessaline::Program > > evictedPrograms;
		bool built = false;

		{
			std::unique_lock< std::mutex > guard{m_lock};

			evictedPrograms = this->evictStaleRenderPasses(evicted);
			// Recorded before the wait and the build, so this entry may have no keys for a while;
			// a failed build removes it if it is still empty.
			m_renderPassUses[renderPass->serial()].renderPass = renderPass;

			/* Another thread building the same state is awaited: its pipeline is taken, or this one is built when it failed. */
			m_built.wait(guard, [this, &key] { return !m_building.contains(key); });

			if ( const auto found = m_pipelines.find(key); found != m_pipelines.end() )
			{
				pipeline = found->second.pipeline;
				m_hits.fetch_add(1, std::memory_order_relaxed);

				this->recordProgramUse(renderPass->serial(), program);
			}
			else
			{
				m_building.insert(key);
				built = true;
			}
		}

		// A hit is already a success; only a build can change this.
		bool success = !built;

		if ( built )
		{
			/* Built outside the lock: pipelines of other states are built by other threads meanwhile. */
			success = pipeline->finalize(renderPass, layout, program != nullptr && program->useTesselation(), false);

			{
				// Unmarking the key and storing the pipeline share one lock, so a waiter finds
				// either the pipeline or a free key, never a gap between them.
				const std::lock_guard< std::mutex > guard{m_lock};

				m_building.erase(key);

				if ( success )
				{
					m_pipelinesBuilt.fetch_add(1, std::memory_order_relaxed);

					// Looked up again and its render pass set again, since the entry may have been
					// erased while the lock was free, by clear() or by another failed build on
					// this render pass.
					auto & use = m_renderPassUses[renderPass->serial()];
					use.renderPass = renderPass;
					// Copied here first, because the next line moves the key away.
					use.pipelineKeys.push_back(key);
					m_pipelines.emplace(std::move(key), CachedPipeline{pipeline, renderPass->serial()});

					this->recordProgramUse(renderPass->serial(), program);
				}
				else if ( const auto use = m_renderPassUses.find(renderPass->serial()); use != m_renderPassUses.end() && use->second.pipelineKeys.empty() && use->second.programs.empty() )
				{
					m_renderPassUses.erase(use);
				}
			}

			// Wakes every waiter, as they may be waiting for different keys; those whose key is
			// still building sleep again.
			m_built.notify_all();
		}

		// Needed after a failed build too: the evicted entries have already left the maps.
		this->retire(evicted, evictedPrograms);

		return success;
	}

	// Call with m_lock held. Programs are kept as weak pointers, so this record does not keep them
	// alive, and each is listed once per render pass.
	void
	GraphicsPipelineCache::recordProgramUse (uint64_t renderPassSerial, const std::shared_ptr< Tessaline::Program > & program)
	{
		auto & use = m_renderPassUses[renderPassSerial];

		if ( program != nullptr )
		{
			const std::weak_ptr< Tessaline::Program > weakProgram{program};

			if ( std::none_of(use.programs.begin(), use.programs.end(), [&weakProgram] (const auto & known) { return ProgramCache::sameOwner(known, weakProgram); }) )
			{
				use.programs.push_back(weakProgram);
			}
		}

		if ( use.pipelineKeys.empty() && use.programs.empty() )
		{
			m_renderPassUses.erase(renderPassSerial);
		}
	}

	// Call with m_lock held. Moves the stale pipelines into evicted and returns their programs,
	// both meant for retire() after unlocking.
	std::vector< std::weak_ptr< Tessaline::Program > >
	GraphicsPipelineCache::evictStaleRenderPasses (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted)
	{
		std::vector< std::weak_ptr< Tessaline::Program > > programs;

		for ( auto useIt = m_renderPassUses.begin(); useIt != m_renderPassUses.end(); )
		{
			const auto renderPass = useIt->second.renderPass.lock();

			// An entry is live only while its render pass exists, is created and keeps its serial:
			// one recorded under 7 whose object now reports 8 is stale.
			if ( renderPass != nullptr && renderPass->isCreated() && renderPass->serial() == useIt->first )
			{
				++useIt;

				continue;
			}

			for ( const auto & key : useIt->second.pipelineKeys )
			{
				if ( const auto found = m_pipelines.find(key); found != m_pipelines.end() )
				{
					evicted.push_back(std::move(found->second.pipeline));
					m_pipelines.erase(found);
				}
			}

			programs.insert(programs.end(), useIt->second.programs.begin(), useIt->second.programs.end());
			useIt = m_renderPassUses.erase(useIt);
		}

		return programs;
	}

	void
	GraphicsPipelineCache::retire (std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > & evicted, const std::vector< std::weak_ptr< Tessaline::Program > > & programs)
	{
		/* The evicted pipelines may still be recorded in frames in flight: they go after those frames. */
		for ( auto & stale : evicted )
		{
			m_deferredDestructor.retireObject(std::move(stale));
		}

		m_programCache.evict(programs);
	}

	// The same sweep as in finalize(), for when no new pipeline is requested.
	void
	GraphicsPipelineCache::releaseStaleEntries ()
	{
		std::vector< std::shared_ptr< Vulkan::GraphicsPipeline > > evicted;
		std::vector< std::weak_ptr< Tessaline::Program > > programs;

		{
			const std::lock_guard< std::mutex > guard{m_lock};

			programs = this->evictStaleRenderPasses(evicted);
		}

		this->retire(evicted, programs);
	}

	// Nothing is deferred here, so no frame in flight may still use these pipelines.
	void
	GraphicsPipelineCache::clear () noexcept
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		for ( const auto & [key, cached] : m_pipelines )
		{
			cached.pipeline->destroyFromHardware();
		}

		m_pipelines.clear();
		m_renderPassUses.clear();
	}

	// Pipelines still being built are not counted.
	size_t
	GraphicsPipelineCache::size () const
	{
		const std::lock_guard< std::mutex > guard{m_lock};

		return m_pipelines.size();
	}
}
