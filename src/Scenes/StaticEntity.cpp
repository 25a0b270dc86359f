/*
 * Edits a single world frame and pushes the result to the entity's components. The location
 * operations change m_logicStateCoordinates first and then call onLocationDataUpdate(), which
 * hands the frame as it then stands to the components, so the update has to come last. The
 * per-axis variants share common methods, and playAnimation() turns identifiers from 1 up into
 * calls to the same operations, so animated and direct changes follow one path. Publication stores
 * that frame and a culling box derived from it in m_renderState, which the render-state getters
 * read instead of the live frame.
 */
#include "StaticEntity.hpp"

#include "Physics/BodyPhysicalProperties.hpp"
#include "Scene.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = StaticEntity::Vector3;

		// A vector with one component set, the others left at their initial value. The axis is an
		// index from 0 to 2 and is not checked.
		[[nodiscard]]
		Vector3
		alongAxis (size_t axis, float value) noexcept
		{
			Vector3 vector{};
			vector[axis] = value;

			return vector;
		}

		[[nodiscard]]
		bool
		isLocal (Base::Math::TransformSpace transformSpace) noexcept
		{
			return transformSpace == Base::Math::TransformSpace::Local;
		}
	}

	StaticEntity::StaticEntity (Scene & scene, std::string name, uint32_t birthTime, const Frame & coordinates) noexcept
		: AbstractEntity{scene, std::move(name), birthTime},
		m_logicStateCoordinates{coordinates},
		m_renderState{coordinates}
	{
		// The base class is constructed before m_renderState, so the pointer is handed over here,
		// once the slots exist. It points into this object and stays valid only as long as the
		// entity does.
		this->setRenderStateSlots(&m_renderState);
	}

	void
	StaticEntity::setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept
	{
		if ( isLocal(transformSpace) )
		{
			// A local position is measured from the world origin along the entity's own axes, not
			// from where it stands. The reset to the origin drops the old position; without it the
			// call would add up like move().
			m_logicStateCoordinates.setPosition({});
			m_logicStateCoordinates.translate(position, true);
		}
		else
		{
			m_logicStateCoordinates.setPosition(position);
		}

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::setAxisPosition (size_t axis, float value, TransformSpace transformSpace) noexcept
	{
		if ( isLocal(transformSpace) )
		{
			// The reset also clears the other two coordinates: a local X followed by a local Y
			// leaves only the Y offset. The world branch below keeps them.
			m_logicStateCoordinates.setPosition({});
			m_logicStateCoordinates.translate(alongAxis(axis, value), true);
		}
		else
		{
			// A copy is edited and set back whole, so the two other coordinates survive.
			auto position = m_logicStateCoordinates.position();
			position[axis] = value;
			m_logicStateCoordinates.setPosition(position);
		}

		this->onLocationDataUpdate();
	}

	void StaticEntity::setXPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(0, value, transformSpace); }
	void StaticEntity::setYPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(1, value, transformSpace); }
	void StaticEntity::setZPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(2, value, transformSpace); }

	void
	StaticEntity::move (const Vector3 & distance, TransformSpace transformSpace) noexcept
	{
		m_logicStateCoordinates.translate(distance, isLocal(transformSpace));

		this->onLocationDataUpdate();
	}

	void StaticEntity::moveX (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(0, distance), transformSpace); }
	void StaticEntity::moveY (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(1, distance), transformSpace); }
	void StaticEntity::moveZ (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(2, distance), transformSpace); }

	void
	StaticEntity::rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept
	{
		/* In world coordinates the entity also turns around the world origin. */
		m_logicStateCoordinates.rotate(radian, axis, isLocal(transformSpace));

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::pitch (float radian, TransformSpace transformSpace) noexcept
	{
		m_logicStateCoordinates.pitch(radian, isLocal(transformSpace));

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::yaw (float radian, TransformSpace transformSpace) noexcept
	{
		m_logicStateCoordinates.yaw(radian, isLocal(transformSpace));

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::roll (float radian, TransformSpace transformSpace) noexcept
	{
		m_logicStateCoordinates.roll(radian, isLocal(transformSpace));

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::setScalingFactor (const Vector3 & factor) noexcept
	{
		m_logicStateCoordinates.setScalingFactor(factor);

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::scale (const Vector3 & factor, TransformSpace transformSpace) noexcept
	{
		/* Only the entity's own space has a scaling; the components are moved all the same. */
		if ( isLocal(transformSpace) )
		{
			m_logicStateCoordinates.setScalingFactor(factor);
		}

		this->onLocationDataUpdate();
	}

	void
	StaticEntity::scale (float factor, TransformSpace transformSpace) noexcept
	{
		this->scale(Vector3::fill(factor), transformSpace);
	}

	void
	StaticEntity::scaleAxis (size_t axis, float factor, TransformSpace transformSpace) noexcept
	{
		if ( isLocal(transformSpace) )
		{
			auto scaling = m_logicStateCoordinates.scalingFactor();
			// The factor replaces the axis's scaling and does not multiply it: scaleX(2) called
			// twice leaves 2, not 4.
			scaling[axis] = factor;
			m_logicStateCoordinates.setScalingFactor(scaling);
		}

		this->onLocationDataUpdate();
	}

	void StaticEntity::scaleX (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(0, factor, transformSpace); }
	void StaticEntity::scaleY (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(1, factor, transformSpace); }
	void StaticEntity::scaleZ (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(2, factor, transformSpace); }

	void
	StaticEntity::lookAt (const Vector3 & target, bool flipped) noexcept
	{
		const auto & position = m_logicStateCoordinates.position();

		// The frame is oriented by its backward vector, which points from the target to the
		// entity. At (0, 0, 5) looking at the origin it is (0, 0, 5), so the entity faces -Z;
		// flipped turns it the other way.
		m_logicStateCoordinates.setBackwardVector(flipped ? target - position : position - target);

		this->onLocationDataUpdate();
	}

	bool
	StaticEntity::isVisibleTo (const Graphics::Frustum & frustum) const noexcept
	{
		return RenderStateSlots::isVisibleAt(frustum, *this, m_logicStateCoordinates);
	}

	void
	StaticEntity::onPublishStateForRendering (uint32_t slot) noexcept
	{
		// The box is computed from the very frame stored beside it, so a slot's frame and box
		// agree.
		m_renderState.publish(slot, m_logicStateCoordinates, RenderStateSlots::cullingBoxOf(*this, m_logicStateCoordinates));
	}

	bool
	StaticEntity::playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t /*cycle*/) noexcept
	{
		/* The node's identifiers: twelve per space, Local 1-12, then Parent 13-24 (world coordinates here). */
		constexpr uint8_t BlockSize{12};
		constexpr uint8_t LastAccepted{24};

		if ( identifier == 0 )
		{
			m_logicStateCoordinates = value.asCartesianFrameFloat();

			return true;
		}

		// This has to come before the modulo below, which would fold 25 back onto 1 and play it as
		// a position.
		if ( identifier > LastAccepted )
		{
			return false;
		}

		const auto space = identifier <= BlockSize ? TransformSpace::Local : TransformSpace::World;

		// Both blocks fold onto 1 to 12. Identifier 15 gives 14 % 12 + 1 = 3 in world space, and
		// its axis is 14 % 12 - 1 = 1, so it sets the world Y.
		switch ( (identifier - 1) % BlockSize + 1 )
		{
			case 1 :
				this->setPosition(value.asVector3Float(), space);
				break;

			case 2 :
			case 3 :
			case 4 :
				this->setAxisPosition(static_cast< size_t >((identifier - 1) % BlockSize - 1), value.asFloat(), space);
				break;

			case 5 :
				this->move(value.asVector3Float(), space);
				break;

			case 6 :
			case 7 :
			case 8 :
				// Cases 6 to 8 become axes 0 to 2: identifier 20 gives 19 % 12 - 5 = 2, a world
				// move along Z.
				this->move(alongAxis(static_cast< size_t >((identifier - 1) % BlockSize - 5), value.asFloat()), space);
				break;

			case 10 :
				this->pitch(value.asFloat(), space);
				break;

			case 11 :
				this->yaw(value.asFloat(), space);
				break;

			case 12 :
				this->roll(value.asFloat(), space);
				break;

			default :
				/* 9 and 21: a rotation without an axis does nothing. */
				break;
		}

		return true;
	}

	bool
	StaticEntity::onProcessLogics (Scene & scene) noexcept
	{
		this->updateAnimations(scene.processedCycles());

		return false;
	}

	void
	StaticEntity::onContentModified () noexcept
	{
		// The lock yields null while no shared pointer owns the entity, as during its construction
		// or destruction, and the notification is then skipped. shared_from_this() would throw
		// there, which ends the program in a noexcept method.
		if ( const auto self = this->weak_from_this().lock(); self != nullptr )
		{
			this->notify(EntityContentModified, Base::Any{self});
		}
	}

	void
	StaticEntity::onChanged () noexcept
	{
		this->parentScene().wakeStaticEntity(*this);
	}

	bool
	StaticEntity::onUnhandledNotification (const Base::ObservableTrait * observable, int32_t /*notificationCode*/, const Base::Any & /*data*/) noexcept
	{
		// The answer depends on the sender's class alone, whatever the code or data. The
		// observable is dereferenced unchecked, so it must not be null.
		return observable->is(Physics::BodyPhysicalProperties::ClassUID);
	}
}
