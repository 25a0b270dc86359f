/*
 * Builds the GLSL text of a task stage and of a mesh stage. The mesh stage takes code written for
 * one vertex and runs it inside a loop, where its outputs become plain local variables that are
 * then copied into arrays indexed by vertex. The vertex and primitive sources have to be set
 * before generation, which refuses to run without them. Generation first produces the per-vertex
 * code, then reads back the attributes, outputs and blocks that were declared, and builds the loop
 * text from them.
 */
#include "MeshShader.hpp"

#include "TaskShader.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		std::string
		workGroupLayout (const std::array< uint32_t, 3 > & size)
		{
			return "layout(local_size_x = " + std::to_string(size[0]) + ", local_size_y = " + std::to_string(size[1]) + ", local_size_z = " + std::to_string(size[2]) + ") in;\n";
		}

		// The default branch covers triangles and any value without a case of its own, so a new
		// topology needs its own case here or it is emitted as triangles.
		const char *
		topologyWord (MeshOutputTopology topology) noexcept
		{
			switch ( topology )
			{
				case MeshOutputTopology::Points :
					return "points";

				case MeshOutputTopology::Lines :
					return "lines";

				default :
					return "triangles";
			}
		}
	}

	/* TaskShader */

	TaskShader::TaskShader (std::string name, std::string GLSLVersion, std::string GLSLProfile, const std::array< uint32_t, 3 > & workGroupSize)
		: AbstractShader{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile)}, m_workGroupSize{workGroupSize}
	{
		this->setExtensionBehavior("GL_EXT_mesh_shader", "require");
	}

	bool
	TaskShader::onSourceCodeGeneration (Generator::Abstract &, std::stringstream & code, std::string &, std::string &)
	{
		code << "/* Task workgroup */\n" << workGroupLayout(m_workGroupSize) << '\n';

		// Each stage prints its own copy of the payload text, so the task and mesh stages must be
		// given matching declarations. An empty text means no payload.
		if ( !m_payloadDeclaration.empty() )
		{
			code << "/* Task payload (shared with the mesh stage) */\n" << m_payloadDeclaration << "\n\n";
		}

		return true;
	}

	void
	TaskShader::onGetDeclarationStats (std::stringstream & stats) const
	{
		stats << "Task shader workgroup : " << m_workGroupSize[0] << " x " << m_workGroupSize[1] << " x " << m_workGroupSize[2] << "\n";
	}

	/* MeshShader */

	MeshShader::MeshShader (std::string name, std::string GLSLVersion, std::string GLSLProfile, MeshOutputTopology topology, uint32_t maxVertices, uint32_t maxPrimitives, const std::array< uint32_t, 3 > & workGroupSize)
		: AbstractVertexStage{std::move(name), std::move(GLSLVersion), std::move(GLSLProfile), "gl_Position"},
		m_workGroupSize{workGroupSize}, m_maxVertices{maxVertices}, m_maxPrimitives{maxPrimitives}, m_topology{topology}
	{
		this->setExtensionBehavior("GL_EXT_mesh_shader", "require");
		// Mesh shaders have no plain gl_Position to write, so the per-vertex code is pointed at a
		// local variable that the vertex loop declares and later copies to gl_MeshVerticesEXT.
		this->setPositionOutputName("msPosition");
	}

	void
	MeshShader::setVertexSource (std::string countExpression, std::string code, std::set< Graphics::VertexAttributeType > providedAttributes)
	{
		m_vertexCountExpression = std::move(countExpression);
		m_vertexCode = std::move(code);
		m_providedAttributes = std::move(providedAttributes);
	}

	void
	MeshShader::setPrimitiveSource (std::string countExpression, std::string code)
	{
		m_primitiveCountExpression = std::move(countExpression);
		m_primitiveCode = std::move(code);
	}

	const char *
	MeshShader::storeName (std::string name)
	{
		// The list never moves its elements when it grows, so pointers returned earlier stay
		// valid. In a vector, a reallocation could invalidate them.
		return m_storedNames.emplace_back(std::move(name)).c_str();
	}

	// The reason must begin with the quote that closes the shader name. The result is false in
	// every case, so callers can return it directly.
	bool
	MeshShader::fail (const std::string & reason) const
	{
		TraceError{TracerTag} << "The mesh shader '" << this->name() << reason;

		return false;
	}

	bool
	MeshShader::onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions)
	{
		/* 1. What the stage can emit. */
		if ( m_maxVertices == 0 || m_maxPrimitives == 0 )
		{
			return this->fail("' emits no vertex or no primitive !");
		}

		if ( m_vertexCountExpression.empty() || m_primitiveCountExpression.empty() )
		{
			return this->fail("' has no vertex or no primitive source !");
		}

		if ( this->isFeatureEnabled(VertexFeature::MDI) || this->isFeatureEnabled(VertexFeature::Instancing) || this->isFeatureEnabled(VertexFeature::BillBoarding) )
		{
			return this->fail("' cannot run the MDI, instancing or billboard modes !");
		}

		// The refusals above leave the code stream untouched; from here on, a false result can
		// leave partial text in it.
		code << "/* Mesh workgroup and output */\n" << workGroupLayout(m_workGroupSize) <<
			"layout(" << topologyWord(m_topology) << ", max_vertices = " << m_maxVertices << ", max_primitives = " << m_maxPrimitives << ") out;\n\n";

		if ( !m_payloadDeclaration.empty() )
		{
			code << "/* Task payload (from the task stage) */\n" << m_payloadDeclaration << "\n\n";
		}

		/* 2. The per-vertex code, and the attributes it reads. */
		if ( !this->generatePerVertexCode(generator, code, topInstructions, outputInstructions) )
		{
			return false;
		}

		// Runs after the per-vertex code is generated, so attributes declared during that step are
		// checked too.
		for ( const auto attribute : this->declaredAttributeTypes() )
		{
			if ( !m_providedAttributes.contains(attribute) )
			{
				return this->fail(std::string{"' needs the vertex attribute '"} + Graphics::to_cstring(attribute) + "', which its vertex source does not provide !");
			}
		}

		/* 3. The vertex loop around the per-vertex code, and the relay of its outputs. */
		const auto invocations = std::to_string(m_workGroupSize[0] * m_workGroupSize[1] * m_workGroupSize[2]);

		// Each invocation starts at its own index and steps by the workgroup size: with 32 x 1 x 1
		// and 64 vertices, invocation 3 handles vertices 3 and 35. Parentheses keep a count such
		// as "a ? 3 : 4" whole inside the comparison. SetMeshOutputsEXT comes first because
		// outputs may not be written before it.
		std::string loopHead =
			"\tSetMeshOutputsEXT(" + m_vertexCountExpression + ", " + m_primitiveCountExpression + ");\n\n"
			"\tfor ( uint msVertexIndex = gl_LocalInvocationIndex; msVertexIndex < (" + m_vertexCountExpression + "); msVertexIndex += " + invocations + "U )\n\t{\n" +
			m_vertexCode + "\n\tvec4 msPosition = vec4(0.0, 0.0, 0.0, 1.0);\n";
		std::string loopTail;

		std::vector< Declaration::StageOutput > relayedOutputs;
		std::vector< Declaration::OutputBlock > relayedBlocks;

		// The local keeps the original name so the per-vertex code needs no change. A vec3 output
		// vNormal gives "vec3 vNormal;" in the head and "vNormalMS[msVertexIndex] = vNormal;" in
		// the tail.
		for ( const auto & output : this->stageOutputs() )
		{
			const auto * relayedName = this->storeName(std::string{output.name()} + "MS");

			relayedOutputs.emplace_back(output.location(), output.type(), relayedName, output.interpolation(), -1);
			loopHead += std::string{"\t"} + output.type() + ' ' + output.name() + ";\n";
			loopTail += std::string{"\t"} + relayedName + "[msVertexIndex] = " + output.name() + ";\n";
		}

		for ( const auto & block : this->outputBlocks() )
		{
			const std::string blockName{block.name()};

			if ( !block.structureDeclarations().empty() )
			{
				return this->fail("' cannot relay the structure members of the output block '" + blockName + "' !");
			}

			const auto * relayedInstance = this->storeName(block.instanceName() + "MS");
			const auto * localStructureName = this->storeName(blockName + "Local");

			// The block goes out as an array under the "MS" instance name, while a structure with
			// the same members backs a local variable under the original instance name.
			Declaration::OutputBlock relayed{block.location(), block.name(), relayedInstance, Declaration::UnsizedInstanceArray};
			Declaration::Structure local{localStructureName};

			for ( const auto & member : block.members() )
			{
				const std::string memberName{member.name()};

				if ( member.arraySize() != 0 )
				{
					return this->fail("' cannot relay the array member '" + memberName + "' of the output block '" + blockName + "' !");
				}

				// Only the block member carries the interpolation, since GLSL structure members
				// accept no such qualifier.
				if ( !relayed.addMember(member.type(), member.name(), member.interpolation()) || !local.addMember(member.type(), member.name()) )
				{
					return false;
				}

				loopTail += std::string{"\t"} + relayedInstance + "[msVertexIndex]." + memberName + " = " + block.instanceName() + '.' + memberName + ";\n";
			}

			if ( !this->declare(local) )
			{
				return false;
			}

			loopHead += std::string{"\t"} + localStructureName + ' ' + block.instanceName() + ";\n";
			relayedBlocks.emplace_back(std::move(relayed));
		}

		loopHead += '\n';
		// The first brace closes the vertex loop opened in the head, so head and tail must change
		// together. Primitives are shared out among invocations in the same way as vertices, and
		// their code cannot see the vertex loop's locals.
		loopTail +=
			"\tgl_MeshVerticesEXT[msVertexIndex].gl_Position = msPosition;\n\t}\n\n"
			"\tfor ( uint msPrimitiveIndex = gl_LocalInvocationIndex; msPrimitiveIndex < (" + m_primitiveCountExpression + "); msPrimitiveIndex += " + invocations + "U )\n\t{\n" +
			m_primitiveCode + "\n\t}\n";

		// Goes in front of the existing top instructions so that they run inside the loop, after
		// the locals they may use are declared.
		topInstructions.insert(0, loopHead);
		this->setMainTail(loopTail);

		generateDeclarations(code, relayedOutputs, "Stage outputs (per vertex, to the fragment stage)");
		generateDeclarations(code, relayedBlocks, "Output blocks (per vertex, to the fragment stage)");

		// Updated only on success, so a failed generation leaves the previous list in place.
		m_relayedOutputs = std::move(relayedOutputs);

		return true;
	}

	void
	MeshShader::onGetDeclarationStats (std::stringstream & stats) const
	{
		stats << "Mesh shader output : " << m_maxVertices << " vertices, " << m_maxPrimitives << " primitives, workgroup " <<
			m_workGroupSize[0] << " x " << m_workGroupSize[1] << " x " << m_workGroupSize[2] << "\n";

		AbstractVertexStage::onGetDeclarationStats(stats);
	}
}
