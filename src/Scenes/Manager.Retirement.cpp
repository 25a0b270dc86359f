#include "Manager.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Graphics/Renderer.hpp"
#include "Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr auto TracerTag{Manager::ClassId};
	}

	void
	Manager::retireScene (std::shared_ptr< Scene > scene)
	{
		/* The frames that drew the scene are the ones recorded until now: those after it draw what replaced it. A frame
		 * the GPU takes minutes to run (lavapipe on one thread) holds nothing here: the main loop destroys the scene once
		 * its point is reached. */
		const auto framesThatDrewIt = scene->renderer().framesInFlightPoint();

		const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

		m_retiredScenes.push_back({std::move(scene), framesThatDrewIt, std::chrono::steady_clock::now()});
	}

	void
	Manager::destroy (std::vector< RetiredScene > & retired)
	{
		const auto milliseconds = [] (auto duration) {
			return std::chrono::duration_cast< std::chrono::milliseconds >(duration).count();
		};

		for ( auto & entry : retired )
		{
			const auto name = entry.scene->name();
			const auto start = std::chrono::steady_clock::now();

			/* Destroyed with no frame and no logic cycle reading the scenes meanwhile, as it was inside the deletion's
			 * exclusive access: what it leaves may be shared with them (its targets, the renderer's lists). */
			this->announceExclusiveAccess();

			{
				const std::unique_lock< std::shared_mutex > sceneLock{m_activeSceneLock};

				entry.scene.reset();
			}

			this->withdrawExclusiveAccess();

			TraceInfo{TracerTag} << "The scene '" << name << "' deleted: its frames done within " << milliseconds(start - entry.retiredAt) << " ms of its deletion, destroyed in "
				<< milliseconds(std::chrono::steady_clock::now() - start) << " ms.";
		}

		{
			const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

			m_scenesBeingDestroyed -= retired.size();
		}

		m_retirementCondition.notify_all();

		if ( !retired.empty() )
		{
			this->notify(RetiredScenesDestroyed);
		}
	}

	void
	Manager::destroyRetiredScenes ()
	{
		std::vector< RetiredScene > done;

		{
			const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

			/* The points rise in deletion order: the first scene whose frames still run ends the walk. */
			const auto firstRunning = std::ranges::find_if(m_retiredScenes, [] (const RetiredScene & entry) {
				return !entry.scene->renderer().areFramesDone(entry.framesThatDrewIt);
			});

			done.assign(std::make_move_iterator(m_retiredScenes.begin()), std::make_move_iterator(firstRunning));
			m_retiredScenes.erase(m_retiredScenes.begin(), firstRunning);
			m_scenesBeingDestroyed += done.size();
		}

		if ( !done.empty() )
		{
			this->destroy(done);
		}
	}

	void
	Manager::waitForRetiredScenes ()
	{
		std::unique_lock< std::mutex > retirementLock{m_retirementMutex};

		while ( true )
		{
			if ( !m_retiredScenes.empty() )
			{
				auto taken = std::exchange(m_retiredScenes, {});
				m_scenesBeingDestroyed += taken.size();

				retirementLock.unlock();

				/* The last point covers the frames of every scene taken. */
				taken.front().scene->renderer().waitForFrames(taken.back().framesThatDrewIt);

				this->destroy(taken);

				retirementLock.lock();

				continue;
			}

			/* A scene the main loop is destroying meanwhile is waited for. */
			if ( m_scenesBeingDestroyed == 0 )
			{
				return;
			}

			m_retirementCondition.wait(retirementLock);
		}
	}

	size_t
	Manager::retiredSceneCount () const
	{
		const std::lock_guard< std::mutex > retirementLock{m_retirementMutex};

		return m_retiredScenes.size() + m_scenesBeingDestroyed;
	}
}
