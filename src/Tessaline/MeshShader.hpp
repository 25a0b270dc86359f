#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <set>
#include <string>

#include "AbstractVertexStage.hpp"

namespace Ovl::Tessaline
{
	/**
	 * @brief The mesh stage of mesh shading: a per-vertex stage whose per-vertex code runs in a loop over the vertices
	 * this invocation emits, its outputs relayed into per-vertex arrays, followed by a loop over the primitives. The
	 * mesh-shading generator supplies the counts, the vertex code and the primitive code.
	 */
	class MeshShader final : public AbstractVertexStage
	{
		public:

			static constexpr auto TracerTag{"MeshShader"};

			MeshShader (std::string name, std::string GLSLVersion, std::string GLSLProfile, MeshOutputTopology topology, uint32_t maxVertices, uint32_t maxPrimitives, const std::array< uint32_t, 3 > & workGroupSize);

			[[nodiscard]]
			ShaderType type () const override { return ShaderType::MeshShader; }

			/** @brief The vertex count expression, the code opening each vertex iteration and the attributes that code provides. */
			void setVertexSource (std::string countExpression, std::string code, std::set< Graphics::VertexAttributeType > providedAttributes);

			/** @brief The primitive count expression and the code of each primitive iteration. */
			void setPrimitiveSource (std::string countExpression, std::string code);

			/** @brief Keeps a name built at run time for the stage's lifetime and answers its stable text. */
			const char * storeName (std::string name);

			void setPayloadDeclaration (std::string payload) { m_payloadDeclaration = std::move(payload); }

			[[nodiscard]]
			const std::string & payloadDeclaration () const noexcept { return m_payloadDeclaration; }

			/** @brief The outputs as relayed per vertex by the last generation (the names followed by "MS"). */
			[[nodiscard]]
			const std::vector< Declaration::StageOutput > & relayedOutputs () const noexcept { return m_relayedOutputs; }

		private:

			bool onSourceCodeGeneration (Generator::Abstract & generator, std::stringstream & code, std::string & topInstructions, std::string & outputInstructions) override;

			void onGetDeclarationStats (std::stringstream & stats) const override;

			bool fail (const std::string & reason) const;

			std::list< std::string > m_storedNames;
			std::set< Graphics::VertexAttributeType > m_providedAttributes;
			std::string m_payloadDeclaration;
			std::string m_vertexCountExpression;
			std::string m_vertexCode;
			std::string m_primitiveCountExpression;
			std::string m_primitiveCode;
			std::array< uint32_t, 3 > m_workGroupSize;
			uint32_t m_maxVertices;
			uint32_t m_maxPrimitives;
			MeshOutputTopology m_topology;
			std::vector< Declaration::StageOutput > m_relayedOutputs;
	};
}
