/* The location operations of a node in the three transform spaces, and the animations that drive them. */

#include "Node.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		using Vector3 = Node::Vector3;
		using Vector4 = Base::Math::Vector< 4, float >;

		const Vector3 XAxis{1, 0, 0};
		const Vector3 YAxis{0, 1, 0};
		const Vector3 ZAxis{0, 0, 1};

		/** @brief A world position with one coordinate replaced. */
		[[nodiscard]]
		Vector3
		withCoordinate (Vector3 position, size_t axis, float value) noexcept
		{
			// The position is taken by value, so the caller's vector, often the frame's own
			// position, is left as it was. The axis must be 0, 1 or 2.
			position[axis] = value;

			return position;
		}

		/** @brief A vector along one axis of space. */
		[[nodiscard]]
		Vector3
		alongAxis (size_t axis, float value) noexcept
		{
			Vector3 vector{};
			vector[axis] = value;

			return vector;
		}
	}

	// Common path of the operations that must do nothing on the root. The change receives the
	// parent and whether that parent is the root: the root's frame is the identity, so directly
	// below it parent space and world space coincide and the matrix work can be skipped.
	template< typename change_t >
	void
	Node::changeLocation (change_t && change) noexcept
	{
		/* The shared ownership keeps the parent for the whole operation. */
		const auto parent = m_parent.lock();

		if ( parent == nullptr )
		{
			return;
		}

		change(*parent, parent->isRoot());

		// Comes after the change because the components and the sub-tree are placed from the new
		// local frame.
		this->onLocationDataUpdate();
	}

	Node::Vector3
	Node::localPositionFor (const Node & parent, const Vector3 & worldPosition) noexcept
	{
		/* A singular matrix is used unchanged. */
		const auto inverse = parent.getWorldCoordinates().getModelMatrix().inverse();

		// The fourth component is 1 so that the translation of the matrix applies as well as its
		// rotation. With an unrotated, unscaled parent at world (10, 0, 0), the world position
		// (12, 0, 0) gives the local position (2, 0, 0).
		return Vector3{inverse * Vector4{worldPosition, 1}};
	}

	void
	Node::setPosition (const Vector3 & position, TransformSpace transformSpace) noexcept
	{
		this->changeLocation([&] (const Node & parent, bool parentIsRoot) {
			auto & frame = m_logicStateCoordinates;

			switch ( transformSpace )
			{
				case TransformSpace::Local :
					// Clearing the position first makes the translation absolute: without it, the
					// value would be added to the old position. The result lies along the node's
					// own axes, so it depends on its current orientation.
					frame.setPosition({});
					frame.translate(position, true);
					break;

				case TransformSpace::Parent :
					if ( parentIsRoot )
					{
						frame.setPosition(position);
					}
					else
					{
						frame.setPosition({});
						frame.translate(position, parent.m_logicStateCoordinates);
					}
					break;

				case TransformSpace::World :
					// The local position is expressed in the parent's space, so a world position
					// has to go back through the parent's world frame unless the parent is the
					// root.
					frame.setPosition(parentIsRoot ? position : localPositionFor(parent, position));
					break;
			}
		});
	}

	/** @brief setXPosition() to setZPosition(): the operations of one axis. */
	void
	Node::setAxisPosition (size_t axis, float value, TransformSpace transformSpace) noexcept
	{
		this->changeLocation([&] (const Node & parent, bool parentIsRoot) {
			auto & frame = m_logicStateCoordinates;

			switch ( transformSpace )
			{
				case TransformSpace::Local :
					frame.setPosition({});
					frame.translate(alongAxis(axis, value), true);
					break;

				case TransformSpace::Parent :
					if ( parentIsRoot )
					{
						frame.setPosition(withCoordinate(frame.position(), axis, value));
					}
					else
					{
						frame.setPosition({});
						frame.translate(alongAxis(axis, value), parent.m_logicStateCoordinates);
					}
					break;

				case TransformSpace::World :
					if ( parentIsRoot )
					{
						frame.setPosition(withCoordinate(frame.position(), axis, value));
					}
					else
					{
						// The world position is read before the frame changes, one coordinate is
						// replaced and the result is converted back. With an unrotated, unscaled
						// parent at (10, 0, 0) and a node at local (2, 3, 0), setting X to 15
						// turns world (12, 3, 0) into (15, 3, 0), stored as local (5, 3, 0).
						frame.setPosition(localPositionFor(parent, withCoordinate(this->getWorldPosition(), axis, value)));
					}
					break;
			}
		});
	}

	void Node::setXPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(0, value, transformSpace); }
	void Node::setYPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(1, value, transformSpace); }
	void Node::setZPosition (float value, TransformSpace transformSpace) noexcept { this->setAxisPosition(2, value, transformSpace); }

	void
	Node::move (const Vector3 & distance, TransformSpace transformSpace) noexcept
	{
		this->changeLocation([&] (const Node & parent, bool parentIsRoot) {
			auto & frame = m_logicStateCoordinates;

			switch ( transformSpace )
			{
				case TransformSpace::Local :
					frame.translate(distance, true);
					break;

				case TransformSpace::Parent :
					if ( parentIsRoot )
					{
						frame.translate(distance, false);
					}
					else
					{
						frame.translate(distance, parent.m_logicStateCoordinates);
					}
					break;

				case TransformSpace::World :
					if ( parentIsRoot )
					{
						frame.translate(distance, false);
					}
					else
					{
						// Adding the distance straight to the local position would let the
						// ancestors' rotation bend it, so the sum is made in world space and then
						// converted back.
						frame.setPosition(localPositionFor(parent, this->getWorldPosition() + distance));
					}
					break;
			}
		});
	}

	// The three single-axis moves go through move(), so each makes one location update.
	void Node::moveX (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(0, distance), transformSpace); }
	void Node::moveY (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(1, distance), transformSpace); }
	void Node::moveZ (float distance, TransformSpace transformSpace) noexcept { this->move(alongAxis(2, distance), transformSpace); }

	void
	Node::rotate (float radian, const Vector3 & axis, TransformSpace transformSpace) noexcept
	{
		this->changeLocation([&] (const Node & parent, bool /*parentIsRoot*/) {
			auto & frame = m_logicStateCoordinates;

			switch ( transformSpace )
			{
				case TransformSpace::Local :
					frame.rotate(radian, axis, true);
					break;

				/* About the axis through the parent's origin (the root's too). */
				case TransformSpace::Parent :
					// The root needs no case of its own here, as its identity frame serves as the
					// reference like any other.
					frame.rotate(radian, axis, parent.m_logicStateCoordinates);
					break;

				/* The axis is taken as given in the space the node is placed in, about that space's origin. */
				case TransformSpace::World :
					// The position can change along with the orientation: a node at (1, 0, 0)
					// turned 90 degrees about Y ends on the Z axis.
					frame.rotate(radian, axis, false);
					break;
			}
		});
	}

	void
	Node::pitch (float radian, TransformSpace transformSpace) noexcept
	{
		if ( transformSpace == TransformSpace::Local )
		{
			// A local turn uses the frame's own pitch and must return afterwards, or rotate()
			// below would turn the node a second time. yaw() and roll() follow the same pattern.
			this->changeLocation([&] (const Node &, bool) { m_logicStateCoordinates.pitch(radian, true); });

			return;
		}

		this->rotate(radian, XAxis, transformSpace);
	}

	void
	Node::yaw (float radian, TransformSpace transformSpace) noexcept
	{
		if ( transformSpace == TransformSpace::Local )
		{
			this->changeLocation([&] (const Node &, bool) { m_logicStateCoordinates.yaw(radian, true); });

			return;
		}

		this->rotate(radian, YAxis, transformSpace);
	}

	void
	Node::roll (float radian, TransformSpace transformSpace) noexcept
	{
		if ( transformSpace == TransformSpace::Local )
		{
			this->changeLocation([&] (const Node &, bool) { m_logicStateCoordinates.roll(radian, true); });

			return;
		}

		this->rotate(radian, ZAxis, transformSpace);
	}

	void
	Node::setScalingFactor (const Vector3 & factor) noexcept
	{
		this->changeLocation([&] (const Node &, bool) { m_logicStateCoordinates.setScalingFactor(factor); });
	}

	void
	Node::scale (const Vector3 & factor, TransformSpace transformSpace) noexcept
	{
		/* Only the node's own space has a scaling; the others still move the components and the sub-tree. */
		this->changeLocation([&] (const Node &, bool) {
			if ( transformSpace == TransformSpace::Local )
			{
				// The factor replaces the current scaling and is not multiplied into it: scaling
				// by 2 twice leaves 2, not 4.
				m_logicStateCoordinates.setScalingFactor(factor);
			}
		});
	}

	void
	Node::scale (float factor, TransformSpace transformSpace) noexcept
	{
		this->scale(Vector3::fill(factor), transformSpace);
	}

	/** @brief scaleX() to scaleZ(): one component of the scaling. */
	void
	Node::scaleAxis (size_t axis, float factor, TransformSpace transformSpace) noexcept
	{
		this->changeLocation([&] (const Node &, bool) {
			if ( transformSpace == TransformSpace::Local )
			{
				// The two other components are read back and kept: from (1, 1, 1), a factor of 3
				// on axis 1 gives (1, 3, 1).
				m_logicStateCoordinates.setScalingFactor(withCoordinate(m_logicStateCoordinates.scalingFactor(), axis, factor));
			}
		});
	}

	void Node::scaleX (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(0, factor, transformSpace); }
	void Node::scaleY (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(1, factor, transformSpace); }
	void Node::scaleZ (float factor, TransformSpace transformSpace) noexcept { this->scaleAxis(2, factor, transformSpace); }

	void
	Node::lookAt (const Vector3 & target, bool flipped) noexcept
	{
		/* No root test: on the root the update below refuses the move with its warning. */
		const auto & position = m_logicStateCoordinates.position();

		// The difference is computed before the frame is written, so the position reference is
		// still valid input. For a node at (0, 0, 5) and a target at the origin, the backward
		// vector is (0, 0, 5), or (0, 0, -5) when flipped. The target must differ from the
		// position, since a zero vector has no direction.
		m_logicStateCoordinates.setBackwardVector(flipped ? target - position : position - target);

		this->onLocationDataUpdate();
	}

	bool
	Node::playAnimation (uint8_t identifier, const Base::Variant & value, uint64_t /*cycle*/) noexcept
	{
		constexpr uint8_t BlockSize{12};

		// Tested first because the block arithmetic below counts from 1 and has no place for 0.
		if ( identifier == LocalCoordinates )
		{
			m_logicStateCoordinates = value.asCartesianFrameFloat();

			return true;
		}

		// This bound keeps the block number between 0 and 2, which the cast to a transform space
		// needs.
		if ( identifier > WorldZRotation )
		{
			return false;
		}

		/* Twelve operations per space: Local 1-12, Parent 13-24, World 25-36. */
		const auto space = static_cast< TransformSpace >((identifier - 1) / BlockSize);
		// The cast above relies on TransformSpace being numbered Local, Parent, World from 0.
		// Identifier 18 gives 17 / 12 = 1, Parent, and 17 % 12 + 1 = 6, the X translation.
		// Identifier 36 gives 2, World, and 12, the Z rotation.
		const auto operation = static_cast< uint8_t >((identifier - 1) % BlockSize + 1);

		// The Local names stand for the operation in any of the three spaces, as the block was
		// already removed from the identifier.
		switch ( operation )
		{
			case LocalPosition :
				this->setPosition(value.asVector3Float(), space);
				break;

			case LocalXPosition :
			case LocalYPosition :
			case LocalZPosition :
				// The X, Y and Z identifiers are consecutive, so the subtraction yields axis 0, 1
				// or 2. Their order in the enumeration must not change.
				this->setAxisPosition(static_cast< size_t >(operation - LocalXPosition), value.asFloat(), space);
				break;

			case LocalTranslation :
				// A translation is added at each play, so its values are increments, whereas
				// position values are absolute.
				this->move(value.asVector3Float(), space);
				break;

			case LocalXTranslation :
			case LocalYTranslation :
			case LocalZTranslation :
				this->move(alongAxis(static_cast< size_t >(operation - LocalXTranslation), value.asFloat()), space);
				break;

			case LocalRotation :
				break;

			case LocalXRotation :
				// Angles are passed on unconverted, so the animated values are radians, and each
				// play turns the node further.
				this->pitch(value.asFloat(), space);
				break;

			case LocalYRotation :
				this->yaw(value.asFloat(), space);
				break;

			case LocalZRotation :
				this->roll(value.asFloat(), space);
				break;

			default :
				break;
		}

		return true;
	}
}
