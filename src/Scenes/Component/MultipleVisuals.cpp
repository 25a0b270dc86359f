/*
 * Keeps a list of entity-local frames and turns it into world frames for one instanced draw. The
 * constructor places the list once; afterwards a new entity frame or a new local list recomputes
 * the placed frames under the mutex, writes them to the instance and raises a pending flag.
 * processLogics() lowers that flag and publishes to video memory, so several changes between two
 * cycles cost one publication. The bounds use the local list alone and thus stay in the entity's
 * space.
 */
#include "MultipleVisuals.hpp"

#include <cmath>
#include <utility>

#include "Base/Math/ComposeFrames.hpp"
#include "Base/Math/OrientedCuboid.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Multiple.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	using Base::Math::Space3D::AACuboid;

	MultipleVisuals::MultipleVisuals (std::string name, AbstractEntity & parentEntity, std::shared_ptr< const Graphics::Renderable::Abstract > renderable, std::span< const Frame > localFrames, Graphics::RenderableInstance::Lighting lighting) noexcept
		: Abstract{std::move(name), parentEntity}, m_localFrames{localFrames.begin(), localFrames.end()}, m_entityFrame{parentEntity.getWorldCoordinates()}, m_instanceCount{localFrames.size()}
	{
		if ( renderable == nullptr )
		{
			TraceError{ClassId} << "Visual '" << this->name() << "' of entity '" << parentEntity.name() << "' has no renderable: it will draw nothing !";

			return;
		}

		const uint32_t flags = lighting == Graphics::RenderableInstance::Lighting::Enabled ? Graphics::RenderableInstance::Abstract::EnableLighting : 0U;

		// The initialiser list has already filled the local and entity frames that placedFrames()
		// reads. No lock is needed here, as no other thread can reach the object yet.
		m_renderableInstance = std::make_shared< Graphics::RenderableInstance::Multiple >(parentEntity.parentScene().renderer(), std::move(renderable), std::span< const Frame >{this->placedFrames()}, flags);
	}

	std::vector< MultipleVisuals::Frame >
	MultipleVisuals::placedFrames () const
	{
		std::vector< Frame > frames;
		frames.reserve(m_localFrames.size());

		for ( const auto & local : m_localFrames )
		{
			frames.push_back(Base::Math::composeFrames(m_entityFrame, local));
		}

		return frames;
	}

	void
	MultipleVisuals::move (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		const Base::MutexLock lock{m_framesMutex};

		m_entityFrame = worldCoordinates;

		// When the write reports false the flag keeps its value, so an earlier write still waiting
		// gets published all the same. The flag is raised with a non-null instance only, which
		// processLogics() relies on.
		if ( m_renderableInstance != nullptr && !m_localFrames.empty() && m_renderableInstance->updateLocalData(this->placedFrames(), 0) )
		{
			m_recordsPending = true;
		}
	}

	std::shared_ptr< Graphics::RenderableInstance::Abstract >
	MultipleVisuals::getRenderableInstance () const noexcept
	{
		return m_renderableInstance;
	}

	std::vector< MultipleVisuals::Frame >
	MultipleVisuals::localCoordinates () const
	{
		const Base::MutexLock lock{m_framesMutex};

		return m_localFrames;
	}

	bool
	MultipleVisuals::setLocalCoordinates (std::span< const Frame > localFrames) noexcept
	{
		// The count is not written after construction, so it can be read without the lock.
		if ( localFrames.size() != m_instanceCount )
		{
			TraceError{ClassId} << "Visual '" << this->name() << "' draws " << m_instanceCount << " instance(s): a list of " << localFrames.size() << " local frame(s) is refused !";

			return false;
		}

		{
			const Base::MutexLock lock{m_framesMutex};

			m_localFrames.assign(localFrames.begin(), localFrames.end());

			if ( m_renderableInstance != nullptr && !m_localFrames.empty() && m_renderableInstance->updateLocalData(this->placedFrames(), 0) )
			{
				m_recordsPending = true;
			}
		}

		// Sent once the lock is released, so that an observer asking for the new bounds can take
		// it.
		this->notify(ComponentContentModified);

		return true;
	}

	AACuboid< float >
	MultipleVisuals::placedBoundingBox () const noexcept
	{
		auto box = AACuboid< float >::empty();

		if ( m_renderableInstance == nullptr || m_renderableInstance->renderable() == nullptr )
		{
			return box;
		}

		const auto & localBox = m_renderableInstance->renderable()->boundingBox();

		for ( const auto & frame : m_localFrames )
		{
			Base::Math::OrientedCuboid< float > placed;

			// A frame at which the box cannot be placed is skipped; if none can, the result is
			// still the empty box.
			if ( placed.set(localBox, frame) )
			{
				box.merge(placed.getAxisAlignedBox());
			}
		}

		return box;
	}

	AACuboid< float >
	MultipleVisuals::renderBoundingBox () const noexcept
	{
		const Base::MutexLock lock{m_framesMutex};

		return this->placedBoundingBox();
	}

	Base::Math::Space3D::Sphere< float >
	MultipleVisuals::renderBoundingSphere () const noexcept
	{
		const auto box = this->renderBoundingBox();

		if ( !box.isValid() )
		{
			return {};
		}

		Base::Math::Space3D::Sphere< float > sphere;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			// Halving before adding keeps two very large coordinates from overflowing in the sum.
			sphere.centre[axis] = box.minimum[axis] * 0.5F + box.maximum[axis] * 0.5F;
		}

		const auto dx = box.maximum[0] - box.minimum[0];
		const auto dy = box.maximum[1] - box.minimum[1];
		const auto dz = box.maximum[2] - box.minimum[2];

		// For a box from (0, 0, 0) to (2, 4, 4) the centre is (1, 2, 2) and the radius 0.5 × √36 =
		// 3.
		sphere.radius = 0.5F * std::sqrt(dx * dx + dy * dy + dz * dz);

		return sphere;
	}

	void
	MultipleVisuals::processLogics (Scene & /*scene*/) noexcept
	{
		bool pending = false;

		{
			const Base::MutexLock lock{m_framesMutex};

			// Read and cleared in one step under the lock; the upload then runs outside it, so
			// bound queries do not wait for it.
			pending = std::exchange(m_recordsPending, false);
		}

		/* Without a buffer (a broken instance) there is nothing to publish. */
		if ( pending )
		{
			m_renderableInstance->updateVideoMemory();
		}
	}
}
