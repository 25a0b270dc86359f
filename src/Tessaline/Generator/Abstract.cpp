#include "Abstract.hpp"

#include "Tessaline/AbstractShader.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	bool
	Abstract::declarePathBlocks (AbstractShader & stage) const
	{
		const auto set = m_setIndexes.set(SetType::PerSceneTransforms);

		ShaderStorageBlock directory{set, 1, MemoryLayout::Std430, "PathDirectory", "ubPathDirectory", BufferAccess::ReadOnly};
		directory.addMember(VariableType::UVec4, "pathSpans[]");

		if ( !stage.declare(directory) )
		{
			return false;
		}

		ShaderStorageBlock points{set, 2, MemoryLayout::Std430, "PathPoints", "ubPathPoints", BufferAccess::ReadOnly};
		points.addMember(VariableType::Vec4, "pathPoints[]");

		return stage.declare(points);
	}

	bool
	Abstract::declareInstanceTransformsBlock (AbstractShader & stage) const
	{
		ShaderStorageBlock block{m_setIndexes.set(SetType::PerSceneTransforms), 0, MemoryLayout::Std430, "InstanceTransforms", "ubInstanceTransforms", BufferAccess::ReadOnly};
		block.addMember(VariableType::Mat4, "previousViewProjection");
		block.addMember(VariableType::Mat4, "previousViewProjectionInfinity");
		block.addMember(VariableType::Vec4, "windDirectionStrength");
		block.addMember(VariableType::Vec4, "windTimes");
		block.addMember(VariableType::Mat4, "instanceMatrices[]");

		return stage.declare(block);
	}
}
