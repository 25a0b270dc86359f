#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Declaration/Blocks.hpp"
#include "Declaration/StageInterface.hpp"
#include "Tracer.hpp"

/* How a stage takes the outputs of the stage before it as its inputs. */

namespace Ovl::Tessaline::StageConnection
{
	/**
	 * @brief Declares one input per output of the previous stage (same location, type, name, interpolation; the
	 * array size given, or the output's own), then one input block per output block. Refused declarations only
	 * warn: they do not fail the connection.
	 */
	template< typename stage_t >
	void
	relay (stage_t & receiving, const std::vector< Declaration::StageOutput > & outputs, const std::vector< Declaration::OutputBlock > & blocks, std::optional< int32_t > arraySize = std::nullopt)
	{
		for ( const auto & output : outputs )
		{
			static_cast< void >(receiving.declare(Declaration::StageInput{output.location(), output.type(), output.name(), output.interpolation(), arraySize.value_or(output.arraySize())}));
		}

		for ( const auto & block : blocks )
		{
			static_cast< void >(receiving.declare(Declaration::InputBlock{block}));
		}
	}

	/**
	 * @brief The connection of a stage that reads whole patches (tessellation control and evaluation stages): every
	 * per-vertex output becomes an unsized input array ("[]", one entry per vertex of the patch) and every per-vertex
	 * output block an unsized array of blocks. Per-patch values, the control stage's outputs that are not arrays, stay
	 * single values. From a vertex stage every output is per vertex; an array output of a vertex stage would need an
	 * array of arrays: it is left out with a warning.
	 */
	template< typename stage_t >
	void
	relayPatch (stage_t & receiving, const std::vector< Declaration::StageOutput > & outputs, const std::vector< Declaration::OutputBlock > & blocks, bool everyOutputPerVertex)
	{
		for ( const auto & output : outputs )
		{
			if ( everyOutputPerVertex && output.arraySize() != 0 )
			{
				TraceWarning{stage_t::TracerTag} << "The stage output '" << output.name() << "' is an array: it cannot be read per vertex of a patch !";

				continue;
			}

			const auto perVertex = everyOutputPerVertex || output.arraySize() != 0;

			static_cast< void >(receiving.declare(Declaration::StageInput{output.location(), output.type(), output.name(), output.interpolation(), perVertex ? -1 : 0}));
		}

		for ( const auto & block : blocks )
		{
			const auto perVertex = everyOutputPerVertex || block.instanceArraySize() != 0;

			static_cast< void >(receiving.declare(Declaration::InputBlock{block, perVertex ? Declaration::UnsizedInstanceArray : 0U}));
		}
	}
}
