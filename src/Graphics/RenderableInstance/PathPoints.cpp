/*
 * Hands a path's points to the scene's transforms, paired with the points of the last committed
 * staging as their previous positions. stage() reads one slot and, with commit outside debug mode,
 * copies it into the history members that the next call compares against. isDrawn() answers from
 * the slot alone.
 */
#include "PathPoints.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "Scenes/SceneInstanceTransforms.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	void
	PathPoints::stage (Scenes::SceneInstanceTransforms & transforms, uint32_t transformIndex, uint32_t readStateIndex, bool commit, const Matrix4 & modelMatrix)
	{
		const auto & current = this->slot(readStateIndex);

		/* A debug path is drawn by the overlay only: the scene's span stays empty. */
		if ( current.debugMode )
		{
			transforms.stagePath(transformIndex, {}, {});

			if ( commit )
			{
				transforms.stageDebugPath(modelMatrix, current.points, current.debugColor, current.debugParameters);
			}

			return;
		}

		// Previous points are given only when both sets have the same size: 5 former points
		// against 6 current ones give an empty previous span.
		const bool samePointCount = m_lastPoints.size() == current.points.size();

		transforms.stagePath(transformIndex, current.points, samePointCount ? std::span< const Vector4 >{m_lastPoints} : std::span< const Vector4 >{});

		if ( !commit )
		{
			return;
		}

		// This must run before the history is overwritten below, since the former box is computed
		// from it. The first commit has no former points and invalidates nothing.
		if ( !m_lastPoints.empty() && !samePointCount )
		{
			this->invalidateFormerPoints(transforms);
		}

		m_lastPoints = current.points;
		m_lastHistoryParameter = current.historyParameter;
		m_lastHistorySwitch = current.historySwitch;
		m_lastModelMatrix = modelMatrix;
	}

	void
	PathPoints::invalidateFormerPoints (Scenes::SceneInstanceTransforms & transforms) const
	{
		// The box starts inverted, so the first point replaces both bounds.
		Base::Math::Vector< 3, float > minimum{std::numeric_limits< float >::max(), std::numeric_limits< float >::max(), std::numeric_limits< float >::max()};
		Base::Math::Vector< 3, float > maximum{std::numeric_limits< float >::lowest(), std::numeric_limits< float >::lowest(), std::numeric_limits< float >::lowest()};

		for ( const auto & point : m_lastPoints )
		{
			// Only x, y and z count: w is a distance, not a position.
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				minimum[axis] = std::min(minimum[axis], point[axis]);
				maximum[axis] = std::max(maximum[axis], point[axis]);
			}
		}

		/* The former points were drawn under the former model matrix, with the former history switches. */
		transforms.invalidateTemporalHistory(m_lastModelMatrix, minimum, maximum, m_lastHistoryParameter, m_lastHistorySwitch);
	}

	bool
	PathPoints::isDrawn (uint32_t readStateIndex) const noexcept
	{
		const auto & current = this->slot(readStateIndex);

		return !current.debugMode && current.points.size() >= 2;
	}
}
