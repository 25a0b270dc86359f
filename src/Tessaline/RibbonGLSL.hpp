#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ovl::Tessaline
{
	class AbstractShader;

	/** @brief The GLSL helpers of beams: ribbons through a chain of stations, displaced by animated noise. */
	namespace BeamGLSL
	{
		/** @brief The most noise octaves a beam sums. */
		static constexpr int MaxOctaves{8};

		/** @brief The vertices of one beam segment (two triangles). */
		static constexpr int VerticesPerSegment{6};

		/** @brief Declares pathPoint, beamHash, beamNoise, beamFbm, beamOffset, beamStation and beamCorner, stopping at the first refusal. */
		bool declareFunctions (AbstractShader & stage);
	}

	/** @brief The GLSL helpers of paths: ribbons along a polyline with joins, in entity units or screen pixels. */
	namespace PathGLSL
	{
		/** @brief The vertices of one path segment: its quad and the bevel triangle at its start. */
		static constexpr int VerticesPerSegment{9};

		/** @brief The vertices of a bevel triangle, the last three of a segment. */
		static constexpr int BevelVertices{3};

		/**
		 * @brief The vertices a draw of a path of this many points issues: 9 per segment, but none for the bevel of a lone
		 * segment (it has no join, and a draw of it alone left a one-segment path undrawn on lavapipe).
		 */
		[[nodiscard]]
		constexpr uint32_t
		vertexCount (size_t pointCount) noexcept
		{
			if ( pointCount < 2 )
			{
				return 0;
			}

			return pointCount == 2 ? static_cast< uint32_t >(VerticesPerSegment - BevelVertices) : static_cast< uint32_t >((pointCount - 1) * VerticesPerSegment);
		}

		/** @brief Declares pathPoint: point i of a span, now or one frame earlier (index clamped to the span). */
		bool declarePointFunction (AbstractShader & stage);

		/** @brief Declares pathPoint, pathNormal, pathMiter, pathScreen, pathLift and pathCorner, stopping at the first refusal. */
		bool declareFunctions (AbstractShader & stage);

		/**
		 * @brief The same six functions as GLSL text, for a hand-written program: it must declare the "ubPathPoints"
		 * block (member "pathPoints", two vec4 per point: now, then one frame earlier) before it.
		 */
		[[nodiscard]]
		std::string rawFunctions ();

		/**
		 * @brief Fragment GLSL of round joins: with style.z above 0.5, discards what lies farther than the half width
		 * from the segment, from the path coordinates C and the style S.
		 */
		[[nodiscard]]
		std::string roundDiscard (const std::string & coordinates, const std::string & style);
	}
}
