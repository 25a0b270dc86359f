/*
 * Keeps an orbit as yaw, pitch, base distance and a whole zoom exponent, and derives the node's
 * position from them. Setters and pointer hooks change that state, then go through applyToNode(),
 * which does nothing without a node, so settings made earlier take effect once controlNode()
 * attaches one. Press, move and release share the drag flag and the last pointer position.
 */
#include "OrbitController.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Node.hpp"

namespace Ovl::Scenes
{
	namespace
	{
		constexpr int32_t LeftButton{0};
		constexpr float FullTurn{2.0F * std::numbers::pi_v< float >};
		constexpr float MaxWheelSteps{4096.0F};

		[[nodiscard]]
		float
		zoomedDistance (float baseDistance, int32_t exponent) noexcept
		{
			// Computed afresh from the base, so rounding does not build up over steps: base 10
			// with exponent -2 gives about 6.94.
			return baseDistance * std::pow(OrbitController::ZoomFactor, static_cast< float >(exponent));
		}
	}

	float
	OrbitController::reduceYaw (float yaw) noexcept
	{
		// A full turn leaves sine and cosine unchanged, so the node does not jump: 7.0 becomes
		// about 0.717.
		if ( yaw > FullTurn )
		{
			return yaw - FullTurn;
		}

		if ( yaw < -FullTurn )
		{
			return yaw + FullTurn;
		}

		return yaw;
	}

	void
	OrbitController::controlNode (const std::shared_ptr< Node > & node) noexcept
	{
		m_node = node;

		this->applyToNode();
	}

	void
	OrbitController::releaseNode () noexcept
	{
		m_node.reset();
	}

	void
	OrbitController::setTarget (const Vector3 & target) noexcept
	{
		m_target = target;

		this->applyToNode();
	}

	void
	OrbitController::setDistance (float distance) noexcept
	{
		m_baseDistance = std::clamp(distance, m_minimumDistance, m_maximumDistance);
		// With the exponent at zero, distance() returns the new base; a kept fraction would make
		// the next wheel step come early.
		m_zoomSteps = 0;
		m_wheelRemainder = 0.0F;

		this->applyToNode();
	}

	void
	OrbitController::setDistanceLimits (float minimum, float maximum) noexcept
	{
		// The minimum is settled first because std::clamp needs its lower bound not to exceed the
		// upper.
		m_minimumDistance = std::max(minimum, SmallestDistance);
		m_maximumDistance = std::max(m_minimumDistance, maximum);

		this->applyToNode();
	}

	void
	OrbitController::setOrientation (float yaw, float pitch) noexcept
	{
		m_yaw = reduceYaw(yaw);
		m_pitch = std::clamp(pitch, -PitchLimit, PitchLimit);

		this->applyToNode();
	}

	float
	OrbitController::distance () const noexcept
	{
		return std::clamp(zoomedDistance(m_baseDistance, m_zoomSteps), m_minimumDistance, m_maximumDistance);
	}

	void
	OrbitController::applyToNode () noexcept
	{
		if ( m_node == nullptr )
		{
			return;
		}

		const auto reach = this->distance();
		const auto horizontal = std::cos(m_pitch);
		// This vector has unit length, so multiplying by reach gives the exact distance; zero yaw
		// and pitch put the node on +Z.
		const Vector3 offset{horizontal * std::sin(m_yaw), std::sin(m_pitch), horizontal * std::cos(m_yaw)};

		m_node->setPosition(m_target + offset * reach, Base::Math::TransformSpace::Parent);
		/* Turns the backward axis to (position − target) and signals the location change. */
		m_node->lookAt(m_target, false);
	}

	bool
	OrbitController::onButtonPress (float x, float y, int32_t button, int32_t /*modifiers*/)
	{
		if ( button != LeftButton || m_node == nullptr )
		{
			return false;
		}

		m_dragging = true;
		m_lastX = x;
		m_lastY = y;

		return true;
	}

	bool
	OrbitController::onButtonRelease (float /*x*/, float /*y*/, int32_t button, int32_t /*modifiers*/)
	{
		// The node is not tested, so a drag still ends after releaseNode().
		if ( button != LeftButton || !m_dragging )
		{
			return false;
		}

		m_dragging = false;

		return true;
	}

	bool
	OrbitController::onPointerMove (float x, float y)
	{
		if ( !m_dragging || m_node == nullptr )
		{
			return false;
		}

		if ( !std::isfinite(x) || !std::isfinite(y) )
		{
			// The last position stays finite; a NaN stored here would spread into yaw and pitch.
			return true;
		}

		const auto deltaX = x - m_lastX;
		const auto deltaY = y - m_lastY;

		m_lastX = x;
		m_lastY = y;

		m_yaw = reduceYaw(m_yaw - DragSensitivity * deltaX);
		m_pitch = std::clamp(m_pitch + DragSensitivity * deltaY, -PitchLimit, PitchLimit);

		this->applyToNode();

		return true;
	}

	bool
	OrbitController::onMouseWheel (float /*x*/, float /*y*/, float /*xOffset*/, float yOffset, int32_t /*modifiers*/)
	{
		if ( m_node == nullptr )
		{
			return false;
		}

		/* A broken device's offset must not poison the remainder. */
		if ( !std::isfinite(yOffset) )
		{
			return true;
		}

		m_wheelRemainder += yOffset;

		// Offsets of 0.5 and 0.5 give no step, then one.
		const auto whole = std::trunc(m_wheelRemainder);

		if ( whole == 0.0F )
		{
			return true;
		}

		m_wheelRemainder -= whole;

		/* The limits stop the walk long before this many steps; the bound keeps the conversion defined. */
		const auto steps = static_cast< int32_t >(std::clamp(whole, -MaxWheelSteps, MaxWheelSteps));

		/* Scrolling up (positive) comes closer: a smaller exponent. */
		const int32_t direction = steps > 0 ? -1 : 1;

		for ( int32_t step = 0; step < std::abs(steps); ++step )
		{
			const auto next = zoomedDistance(m_baseDistance, m_zoomSteps + direction);

			// Tested before the step is taken: from base 10 with minimum 7, 8.33 is accepted and
			// 6.94 refused, so the distance rests at 8.33.
			if ( next < m_minimumDistance || next > m_maximumDistance )
			{
				break;
			}

			m_zoomSteps += direction;
		}

		this->applyToNode();

		return true;
	}
}
